// The road of an upload: a page's start_up through the launcher to the Updater, which
// starts the real vellicore-uploader; the client logs in, takes the request file,
// lists the board and uploads its files to a vsftpd with the storage login, asking
// the web-API stand-in and the content-filter stand-in on the way, and ends itself.
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { describe, it, after } = require('node:test');
const env = require('./support/env');
const { Launcher } = require('./support/launcher');
const { TempTree } = require('./support/tree');
const { sleep, machineLock } = require('./support/processes');
const { encipher } = require('./support/edata');
const { PageSocket, answerOf } = require('./support/socket');
const { UploadPeers } = require('./support/uploadPeers');

const PAGE_ORIGIN = 'http://pages.vellicore.test';
const FILTER_TOKEN = 'TOKEN-0123456789-abcdefgh';
const FILTER_KEY = '0123456789abcdef';
const MiB = 1 << 20;
const RUN_WAIT_MS = 180000;

// A goes by FTP after the filter lets it pass; B is stored already; C is blocked.
const FILES = [
  { no: 101, name: 'a.bin', size: 6 * MiB + 123, category: 'movie' },
  { no: 102, name: 'b.bin', size: 25 * MiB, category: '' },
  { no: 103, name: 'c.bin', size: MiB, category: 'movie' },
];

const readText = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');

// The programs the Updater installs side by side, copied so that the filter
// stand-in's rules and journal beside it are this test's own.
function copyPrograms(tree) {
  const from = env.updaterFolder();
  const programs = tree.folder('programs');
  for (const name of ['updater', 'vellicore-uploader']) {
    fs.copyFileSync(path.join(from, name), path.join(programs, name));
    fs.chmodSync(path.join(programs, name), 0o755);
  }
  const filter = tree.folder('programs/engwapi');
  fs.copyFileSync(path.join(from, 'engwapi', 'engwfpapi.so'), path.join(filter, 'engwfpapi.so'));
  fs.writeFileSync(path.join(filter, 'filter-rules.json'), JSON.stringify({ upload: [{ name: 'c.bin', answer: 18 }] }));
  for (const name of ['engwfpapi.so', 'filter-rules.json']) tree.give(path.join(filter, name));
  return programs;
}

describe('upload road', { timeout: 300000 }, () => {
  let unlock;
  after(() => unlock && unlock());

  it('a page\'s start_up brings the client up, which uploads the board and ends', { skip: !env.isRoot() && 'vsftpd runs only as root' }, async () => {
    // Launchers see every process of their user under the watched names.
    unlock = await machineLock('client-processes', 120000);
    const peers = await UploadPeers.start();
    const tree = new TempTree({ uid: env.NOBODY, gid: env.NOBODY });
    let launcher;
    try {
      const programs = copyPrograms(tree);
      const files = tree.folder('files');
      for (const file of FILES) {
        file.path = path.join(files, file.name);
        file.bytes = crypto.randomBytes(file.size);
        file.hash = crypto.createHash('md5').update(file.bytes).digest('hex');
        file.key = `${file.hash}_${file.size}`;
        fs.writeFileSync(file.path, file.bytes);
        tree.give(file.path);
      }
      const caFile = path.join(tree.root, 'ca.pem');
      fs.copyFileSync(peers.ready.ca_file, caFile);
      fs.chmodSync(caFile, 0o644);
      const clientConfig = tree.privateFile(
        'client.conf',
        [
          `web_api_host=${peers.ready.web_host}`,
          `web_api_ca_file=${caFile}`,
          `filter_token=${FILTER_TOKEN}`,
          `filter_key=${FILTER_KEY}`,
          'storage_ftp_user=vellouser',
          'storage_ftp_password=storage-pw-16chr',
          '',
        ].join('\n'),
      );
      // Start the board's run at once and close when it is done.
      const clientFolder = tree.folder('client-config', 0o700);
      const settings = tree.folder('client-config/settings', 0o700);
      const settingsFile = path.join(settings, 'Software%5Cvellicore.json');
      fs.writeFileSync(settingsFile, JSON.stringify({ rFirstStart: 1, rUpAutoTrans: 1, rUpEndAutoClose: 1 }), { mode: 0o600 });
      tree.give(settingsFile);

      const entry = (file) => ({
        file_no: String(file.no),
        file_name: file.name,
        file_path: file.path,
        file_hash: file.hash,
        category: file.category,
        file_size: String(file.size),
      });
      await peers.setRoutes({
        '/api/client/auth_login.php': { json: { result: 'true', user_no: '7' } },
        '/api/client/upload_list.php': { json: { result: 'true', title: 'board 77', list: FILES.map(entry) } },
        '/api/client/upload_info.php': {
          json: { result: 'true', err_code: '4', ftp_ip: '127.0.0.1', ftp_port: String(peers.ready.ftp_port) },
        },
        // A's content is new; B's is stored already.
        '/api/client/nimbrel_api_upload.php': [{ json: { error: '404' } }, { json: { filestate: 'RUN' } }],
        '/api/client/upload_end.php': { json: { result: 'true' } },
        '/api/client/TALQ_Log.php': { json: { result: 'true' } },
        '/api/client/upload_copysift.php': { json: { result: '1' } },
      });

      launcher = await Launcher.start({
        origins: [PAGE_ORIGIN],
        clients: programs,
        env: {
          VELLICORE_PROGRAM_FILES: programs,
          VELLICORE_CLIENT_CONFIG: clientConfig,
          VELLICORE_CONFIG_DIR: clientFolder,
          QT_QPA_PLATFORM: 'offscreen',
        },
      });
      const page = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
      const request = { user_id: 'kim', user_pwd: 'pw secret&1', up_list: '77' };
      page.socket.emit('start_up', { servicecode: 1, e_data: encipher(launcher.cipherKey, request) });
      assert.deepStrictEqual(answerOf(await page.next('up_start_result', 15000)), { result: 'ok' }, launcher.output());
      page.close();

      const deadline = Date.now() + RUN_WAIT_MS;
      while (!/ended with/.test(readText(launcher.updaterLog)) && Date.now() < deadline) await sleep(100);
      const log = readText(launcher.updaterLog);
      assert.match(log, /vellicore-uploader ended with exit code 0/, `${log}\n${launcher.output()}`);
      assert.ok(!log.includes('pw secret'), 'the Updater logged the password');

      // A landed under its key, byte for byte, through its temporary name.
      const stored = fs.readdirSync(peers.ready.ftp_dir).sort();
      assert.deepStrictEqual(stored, [FILES[0].key], `on the server: ${stored}`);
      assert.ok(fs.readFileSync(path.join(peers.ready.ftp_dir, FILES[0].key)).equals(FILES[0].bytes));
      const journal = readText(path.join(programs, 'engwapi', 'filter-calls.log'));
      const tested = journal.split('\n').filter((line) => line.startsWith('UploadTestW'));
      assert.deepStrictEqual(tested.map((line) => path.basename(line.split('\t').pop())), ['a.bin', 'c.bin'], journal);
      assert.ok(!fs.existsSync(path.join(launcher.commonFolder, 'vellicore_Upload_List_From_Service')), 'the request file stayed');

      await launcher.stop();
      launcher = null;
      const report = await peers.stop();
      const temporary = `_tmp_101_${FILES[0].key}`;
      for (const command of ['USER vellouser', 'REST 0', `STOR ${temporary}`, `RNFR ${temporary}`, `RNTO ${FILES[0].key}`]) {
        assert.ok(report.ftp_log.includes(`"${command}"`), `${command} is not in the log:\n${report.ftp_log}`);
      }
      // B completed with no FTP login: A's was the only one.
      assert.strictEqual(report.ftp_log.split('"USER vellouser"').length - 1, 1, report.ftp_log);
      const paths = report.requests.map((r) => r.path.replace('/api/client/', ''));
      assert.deepStrictEqual(paths.filter((p) => p === 'upload_list.php').length, 1, paths.join(' '));
      assert.ok(report.requests.find((r) => r.path.endsWith('/upload_list.php')).query.startsWith('board_no=77&'));
      const ends = report.requests.filter((r) => r.path.endsWith('/upload_end.php')).map((r) => r.query.split('&time=')[0]);
      assert.deepStrictEqual(ends, ['board_no=77&file_no=101', 'board_no=77&file_no=102']);
    } finally {
      if (launcher) await launcher.kill();
      if (launcher) launcher.release();
      await peers.stop().catch(() => {});
      tree.cleanup();
    }
  });
});
