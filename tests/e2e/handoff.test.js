// A page's download and upload requests, handed on by the launcher: to the running
// client's request file, or to the Updater stand-in, which brings up the client (the
// fake clients, compiled programs under the watched names). Enciphered with the
// pages' scheme by a helper of the tests, not by the launcher's code.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const os = require('os');
const { describe, it, before, after, afterEach } = require('node:test');
const env = require('./support/env');
const { Launcher } = require('./support/launcher');
const { sleep, alive, machineLock } = require('./support/processes');
const { curl, jsonp } = require('./support/curl');
const { execFileSync } = require('child_process');
const { encipher, hexText, rc4 } = require('./support/edata');
const { PageSocket, answerOf } = require('./support/socket');
const { startFakeClient, records, waitForRecord, runningClients } = require('./support/fakeClient');

const PAGE_ORIGIN = 'http://pages.vellicore.test';
const PAGE_REFERER = ['-H', `Referer: ${PAGE_ORIGIN}/board/view.html`];
const PASSWORD = 'pw secret&1';
const DOWNLOAD = {
  user_id: 'kim one',
  user_pwd: PASSWORD,
  down_list: [hexText('123'), hexText('456')],
  my_purchase_idx: ['9'],
  time_stamp: '20240101120000',
};
const DOWNLOAD_FILE = '{  "board_idx":["123","456"],  "purchase_idx":["9"]}';
const UPLOAD = { user_id: 'kim', user_pwd: PASSWORD, up_list: '77', time_stamp: '1' };

// Someone else at the same machine, with no account behind the number.
const OTHER_USER = 12345;

// The wait for a client that never comes: eleven pauses of 500 ms.
const FULL_WAIT_MS = 5500;

// From the browser of `uid` (the tests being root), else of the tests' own user.
function startDown(launcher, { plain = DOWNLOAD, uid } = {}) {
  const data = { servicecode: 1, e_data: encipher(launcher.cipherKey, plain, { hex: true }) };
  return jsonp(launcher, { callback: 'cb', method: 'start_down', data }, PAGE_REFERER, 20000, uid);
}

const readLog = (launcher) => (fs.existsSync(launcher.updaterLog) ? fs.readFileSync(launcher.updaterLog, 'utf8') : '');

// Ends every fake client that left a record, so none is taken for a running client
// by a later case.
async function endFakeClients(launcher) {
  const pids = ['vellicore-downloader', 'vellicore-uploader', 'vlc'].flatMap((n) => records(launcher, n).map((r) => r.pid));
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch (e) {
      // already gone
    }
  }
  const deadline = Date.now() + 5000;
  while (pids.some(alive) && Date.now() < deadline) await sleep(20);
}

describe('request hand-off', { timeout: 240000 }, () => {
  let launcher;
  // Launchers see every process of their user under the watched names, so no other
  // run of these cases may have its fake clients up meanwhile.
  let unlock;
  before(async () => {
    unlock = await machineLock('client-processes', 120000);
  });
  after(() => {
    if (unlock) unlock();
    fs.rmSync(emptyFolder, { recursive: true, force: true });
  });
  const emptyFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'vellicore-e2e-noclients-'));
  fs.chmodSync(emptyFolder, 0o755);
  afterEach(async () => {
    if (!launcher) return;
    await endFakeClients(launcher);
    const running = launcher;
    launcher = null;
    await running.stop();
  });

  it('the test cipher matches RC4 known answers', () => {
    assert.strictEqual(rc4(Buffer.from('Key'), Buffer.from('Plaintext')).toString('hex'), 'bbf316e8d940af0ad3');
    assert.strictEqual(rc4(Buffer.from('Wiki'), Buffer.from('pedia')).toString('hex'), '1021bf0420');
  });

  it('no client running: the Updater is started with the request and brings the client up', async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN], env: { VELLICORE_FAKE_CLIENT_LIFE_MS: '4000' } });
    const reply = await startDown(launcher);
    assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"ok"})', `${reply.error || ''}\n${launcher.output()}`);
    assert.ok(reply.ms < FULL_WAIT_MS, `ok came after ${reply.ms} ms`);

    const requestFile = path.join(launcher.commonFolder, 'vellicore_Download_List_From_Updater');
    const serviceFile = path.join(launcher.commonFolder, 'vellicore_Download_List_From_Service');
    const client = await waitForRecord(launcher, 'vellicore-downloader', 'deleted');
    assert.strictEqual(client.uid, String(launcher.uid));
    assert.deepStrictEqual(
      [client.argc, client.arg1, client.arg2, client.arg3, client.arg4],
      ['5', 'download', 'kim one', PASSWORD, serviceFile],
      'four tokens, the login id and password second and third',
    );
    assert.strictEqual(client.request, DOWNLOAD_FILE, 'the request reached the client');
    assert.strictEqual(client.deleted, 'ok');
    assert.match(client.parent, /updater bbs download kim one \*+ /, 'the Updater wiped the password it was given');
    assert.ok(!client.parent.includes(PASSWORD));

    const log = readLog(launcher);
    assert.ok(log.includes(`download for user kim one (password ********), request ${requestFile}`), log);
    assert.ok(!log.includes(PASSWORD) && !log.includes('secret'), `the password is in the log:\n${log}`);
    assert.ok(!launcher.stdout.includes('secret') && !launcher.stderr.includes('secret'), 'the launcher printed it');
  });

  it('no client appearing: failed after the full wait, the request file left for the user', async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN], clients: emptyFolder });
    const reply = await startDown(launcher);
    assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"failed"})', `clients running: ${runningClients()}`);
    assert.ok(reply.ms >= FULL_WAIT_MS - 300 && reply.ms < FULL_WAIT_MS + 2000, `failed came after ${reply.ms} ms`);

    const requestFile = path.join(launcher.commonFolder, 'vellicore_Download_List_From_Updater');
    assert.strictEqual(fs.readFileSync(requestFile, 'latin1'), `${DOWNLOAD_FILE}\0`);
    const info = fs.lstatSync(requestFile);
    assert.ok(info.isFile());
    assert.strictEqual(info.uid, launcher.uid, 'owned by the user who reads and deletes it');
    assert.strictEqual(info.mode & 0o077, 0, `mode ${(info.mode & 0o777).toString(8)} opens it to others`);
    const log = readLog(launcher);
    assert.match(log, /download for user kim one \(password \*+\)/);
    assert.match(log, /not installed/);
    assert.ok(!log.includes(PASSWORD));
  });

  it('the call scripts/encipher prints is a request the launcher reads', async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN], clients: emptyFolder });
    const script = path.join(__dirname, '..', '..', 'scripts', 'encipher');
    const query = execFileSync(script, ['--jsonp', 'start_down', JSON.stringify(DOWNLOAD)], {
      encoding: 'utf8',
      env: { ...process.env, VELLICORE_LAUNCHER_CONFIG: launcher.configPath },
    }).trim();
    const reply = await curl([...PAGE_REFERER, `${launcher.origin}${query}`], { timeoutMs: 20000 });
    assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"failed"})', reply.error);
    const requestFile = path.join(launcher.commonFolder, 'vellicore_Download_List_From_Updater');
    assert.strictEqual(fs.readFileSync(requestFile, 'latin1'), `${DOWNLOAD_FILE}\0`);
    assert.match(readLog(launcher), /download for user kim one \(password \*+\)/);
  });

  it('three requests at once all fail after one full wait, not one after another', async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN], clients: emptyFolder });
    const started = performance.now();
    const replies = await Promise.all([startDown(launcher), startDown(launcher), startDown(launcher)]);
    const total = performance.now() - started;
    for (const reply of replies) {
      assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"failed"})', `clients running: ${runningClients()}`);
      assert.ok(reply.ms >= FULL_WAIT_MS - 300, `failed came after ${reply.ms} ms`);
    }
    assert.ok(total < FULL_WAIT_MS + 3000, `the three took ${total} ms in all`);
  });

  it('the client running: the request goes to its file, nothing is started, ok at once', async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN] });
    const downloader = startFakeClient(launcher, 'vellicore-downloader');
    const uploader = startFakeClient(launcher, 'vellicore-uploader');
    await waitForRecord(launcher, 'vellicore-downloader', 'ready');
    await waitForRecord(launcher, 'vellicore-uploader', 'ready');

    const reply = await startDown(launcher);
    assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"ok"})', reply.error);
    assert.ok(reply.ms < 1500, `ok came after ${reply.ms} ms`);
    const taken = await waitForRecord(launcher, 'vellicore-downloader', 'deleted');
    assert.strictEqual(taken.request, DOWNLOAD_FILE);
    assert.strictEqual(taken.deleted, 'ok');

    // The same over socket.io, where e_data is Base64 without the hexadecimal layer.
    const page = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    page.socket.emit('start_up', { servicecode: 1, e_data: encipher(launcher.cipherKey, UPLOAD) });
    assert.deepStrictEqual(answerOf(await page.next('up_start_result')), { result: 'ok' });
    const upload = await waitForRecord(launcher, 'vellicore-uploader', 'deleted');
    assert.strictEqual(upload.request, UPLOAD.up_list);
    page.socket.emit('start_down', { servicecode: 1, e_data: encipher(launcher.cipherKey, DOWNLOAD) });
    assert.deepStrictEqual(answerOf(await page.next('down_start_result')), { result: 'ok' });
    page.close();

    await sleep(300);
    assert.strictEqual(readLog(launcher), '', 'the Updater was started');
    assert.strictEqual(records(launcher, 'vellicore-downloader').length, 1, 'another client was started');
    await downloader.stop();
    await uploader.stop();
  });

  it('a request that does not decipher gets no answer and starts nothing', async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN] });
    const wrongKey = { servicecode: 1, e_data: encipher('WrongKey-13ch', DOWNLOAD, { hex: true }) };
    const notJson = { servicecode: 1, e_data: encipher(launcher.cipherKey, 'not json', { hex: true }) };
    for (const data of [wrongKey, notJson]) {
      const reply = await jsonp(launcher, { callback: 'cb', method: 'start_down', data }, PAGE_REFERER, 1500);
      assert.doesNotMatch(reply.body, /result/);
    }
    assert.strictEqual(fs.existsSync(path.join(launcher.commonFolder, 'vellicore_Download_List_From_Updater')), false);
    assert.strictEqual(readLog(launcher), '');
  });

  it('upload_list: the Updater posts its result, which reaches the asking page', async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN], env: { VELLICORE_UPLOAD_LIST_RESULT: 'files7' } });
    const other = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const asking = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const newest = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    asking.socket.emit('upload_list');
    const result = await asking.next('upload_list_result', 15000).catch((e) => {
      throw new Error(`${e.message}\n--- Updater log ---\n${readLog(launcher)}\n${launcher.output()}`);
    });
    assert.deepStrictEqual(answerOf(result), { result: 'files7' });
    await assert.rejects(newest.next('upload_list_result', 300));
    assert.match(readLog(launcher), /upload_list \d+: posted result files7/);
    for (const page of [other, asking, newest]) page.close();
  });

  it('start_stream: the Updater starts the player on the launcher\'s stream address', async () => {
    launcher = await Launcher.start({
      origins: [PAGE_ORIGIN],
      env: { VELLICORE_PLAYER: path.join(env.clientsFolder(), 'vlc'), VELLICORE_FAKE_CLIENT_LIFE_MS: '4000' },
    });
    // Laid out as a page may write it: the play file keeps it byte for byte.
    const play = '{"port":"8080", "file":"movie77_1048576","ip":"10.1.2.3","title":"a \\"quoted\\" title \\u00e9"}';
    const page = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    page.socket.emit('start_stream', { servicecode: 1, e_data: encipher(launcher.cipherKey, play) });
    assert.deepStrictEqual(answerOf(await page.next('up_start_result', 15000)), { result: 'ok' }, launcher.output());
    const player = await waitForRecord(launcher, 'vlc', 'ready');
    assert.strictEqual(player.arg1, `${launcher.origin}/_http_stream?file=movie77_1048576&ip=10.1.2.3&port=8080`);
    const info = fs.readFileSync(path.join(launcher.commonFolder, 'vellicore_Play_Info_From_Service'), 'utf8');
    assert.strictEqual(info, `${play}\0`);
    page.close();
  });

  it('start_stream without a player: the Updater\'s log says once what it could not start', async () => {
    const player = path.join(emptyFolder, 'vlc');
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN], env: { VELLICORE_PLAYER: player } });
    const page = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const play = '{"file":"m_1","ip":"10.1.2.3","port":"80"}';
    page.socket.emit('start_stream', { servicecode: 1, e_data: encipher(launcher.cipherKey, play) });
    const deadline = Date.now() + 15000;
    while (!/cannot start/.test(readLog(launcher)) && Date.now() < deadline) await sleep(20);
    const failure = readLog(launcher).split('\n').find((line) => line.includes('cannot start'));
    assert.ok(failure, readLog(launcher));
    assert.ok(failure.endsWith(`]: cannot start ${player}: No such file or directory`), failure);
    page.close();
  });

  it('as root: the running client of the requesting user gets a request file it can delete', { skip: !env.isRoot() && 'needs root' }, async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN], user: 'root' });
    const client = startFakeClient(launcher, 'vellicore-downloader', { uid: env.NOBODY });
    await waitForRecord(launcher, 'vellicore-downloader', 'ready');
    const reply = await startDown(launcher, { uid: env.NOBODY });
    assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"ok"})', reply.error);
    const taken = await waitForRecord(launcher, 'vellicore-downloader', 'deleted');
    assert.strictEqual(taken.uid, String(env.NOBODY));
    assert.strictEqual(taken.request, DOWNLOAD_FILE);
    assert.strictEqual(taken.deleted, 'ok', 'the client user could not delete its request file');
    await client.stop();
  });

  it('a launcher run by a user refuses the pages of another user at once', { skip: !env.isRoot() && 'needs root' }, async () => {
    launcher = await Launcher.start({ origins: [PAGE_ORIGIN] });
    const client = startFakeClient(launcher, 'vellicore-downloader');
    await waitForRecord(launcher, 'vellicore-downloader', 'ready');
    const reply = await startDown(launcher, { uid: OTHER_USER });
    assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"failed"})', reply.error);
    assert.ok(reply.ms < 1500, `failed came after ${reply.ms} ms`);
    assert.strictEqual(fs.existsSync(path.join(launcher.commonFolder, 'vellicore_Download_List_From_Service')), false);
    assert.strictEqual(fs.existsSync(path.join(launcher.commonFolder, 'vellicore_Download_List_From_Updater')), false);
    assert.strictEqual(readLog(launcher), '', 'the Updater was started');
    await client.stop();
  });
});
