// The road of a download from a page to the disk: the page's start_down reaches the
// launcher, the launcher starts the Updater stand-in, the Updater starts the real
// download client with the request, the client logs in to the web-API stand-in,
// lists the boards, and its workers fetch the files from a real vsftpd.
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { describe, it, before, after } = require('node:test');
const { Launcher } = require('./support/launcher');
const { Vsftpd } = require('./support/vsftpd');
const { WebApi } = require('./support/webApi');
const { sleep, machineLock } = require('./support/processes');
const { jsonp } = require('./support/curl');
const { encipher, hexText } = require('./support/edata');

const PAGE_ORIGIN = 'http://pages.vellicore.test';
const PAGE_REFERER = ['-H', `Referer: ${PAGE_ORIGIN}/board/view.html`];
const FILES = [
  { no: 501, name: 'movie one.mp4', path: '/', size: 3 * 1024 * 1024 + 11 },
  { no: 502, name: 'notes.pdf', path: '/lecture/week 3/', size: 700 * 1024 + 5 },
];

const programs = () => {
  const folder = process.env.VELLICORE_E2E_PROGRAMS;
  if (!folder) throw new Error('VELLICORE_E2E_PROGRAMS is not set: run the end-to-end tests through ctest');
  return folder;
};

function routes(ftpPort) {
  const list = FILES.map((f) => ({
    file_no: String(f.no), file_name: f.name, file_path: f.path, file_hash: `hash${f.no}`,
    storage_path: `store/${f.no}`, file_size: String(f.size), filter_hash: '', price: '100',
  }));
  return {
    '/api/client/auth_login.php': { json: { result: 'true', user_no: '31' } },
    '/api/client/download_list.php': { json: { result: 'true', title: '강의', pay_date: '2024-05-01', list } },
    '/api/client/download_info.php': {
      json: { result: 'true', err_code: '4', ftp_ip: '127.0.0.1', ftp_port: String(ftpPort) },
    },
  };
}

// What the client needs in its user's folders: its configuration and its settings.
function prepareUser(launcher, webApi) {
  const tree = launcher.tree;
  tree.folder('config', 0o700);
  tree.privateFile('config/client.conf', [
    `web_api_host=${webApi.host}`, `web_api_ca_file=${webApi.caFile}`, 'storage_ftp_user=anonymous',
    'storage_ftp_password=anything', 'filter_token=TOKEN-0123456789-abcdefgh', 'filter_key=0123456789abcdef', '',
  ].join('\n'));
  const downloads = tree.folder('downloads', 0o755);
  tree.folder('desktop', 0o755);
  tree.folder('config/settings', 0o700);
  tree.privateFile('config/settings/Software%5Cvellicore.json', JSON.stringify({
    rPathBasic: downloads, strDownWebDrive: path.join(tree.root, 'desktop'), showFileCheckDlg: 0,
    MultiDownloadCount: 2, rDownAutoTrnas: 1, rDownEndAutoClose: 1, rFirstStart: 1,
  }));
  return downloads;
}

async function waitFor(check, ms) {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) return false;
    await sleep(100);
  }
  return true;
}

describe('download road', { timeout: 240000 }, () => {
  const why = Vsftpd.unavailable();
  let unlock;
  let ftp;
  let webApi;
  let launcher;
  before(async () => {
    if (why) return;
    // Launchers watch every process of their user under the client names.
    unlock = await machineLock('client-processes', 120000);
    ftp = await Vsftpd.start();
    webApi = await WebApi.start(routes(ftp.port));
  });
  after(async () => {
    if (launcher) await launcher.stop();
    if (webApi) await webApi.stop();
    if (ftp) await ftp.stop();
    if (unlock) unlock();
  });

  it('a page\'s start_down ends with the files on disk, byte for byte', { skip: why || false }, async () => {
    const contents = FILES.map((f) => crypto.randomBytes(f.size));
    FILES.forEach((f, i) => ftp.put(`store${f.no}`, contents[i]));
    launcher = await Launcher.start({
      origins: [PAGE_ORIGIN],
      clients: programs(),
      env: { VELLICORE_PROGRAM_FILES: programs(), QT_QPA_PLATFORM: 'offscreen' },
    });
    const downloads = prepareUser(launcher, webApi);

    const plain = { user_id: 'kim one', user_pwd: 'pw secret', down_list: [hexText('3132')], my_purchase_idx: ['9'] };
    const data = { servicecode: 1, e_data: encipher(launcher.cipherKey, plain, { hex: true }) };
    const reply = await jsonp(launcher, { callback: 'cb', method: 'start_down', data }, PAGE_REFERER, 20000);
    assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"ok"})', `${reply.error || ''}\n${launcher.output()}`);

    const targets = FILES.map((f) => path.join(downloads, ...f.path.split('/').filter(Boolean), f.name));
    const landed = () => targets.every((t, i) => fs.existsSync(t) && fs.readFileSync(t).equals(contents[i]));
    const log = () => (fs.existsSync(launcher.updaterLog) ? fs.readFileSync(launcher.updaterLog, 'utf8') : '');
    assert.ok(await waitFor(landed, 90000), `the files did not land\n${log()}\n${webApi.requestLines().join('\n')}`);

    // The request went through both files and was consumed.
    for (const name of ['vellicore_Download_List_From_Updater', 'vellicore_Download_List_From_Service']) {
      assert.strictEqual(fs.existsSync(path.join(launcher.commonFolder, name)), false, name);
    }
    const lines = webApi.requestLines();
    assert.ok(lines.some((l) => l.startsWith('POST /api/client/auth_login.php')), lines.join('\n'));
    assert.ok(lines.some((l) => l.startsWith('GET /api/client/download_list.php?board_no=3132&purchase_idx=9&')));
    const protocol = ftp.protocolLog();
    for (const f of FILES) assert.match(protocol, new RegExp(`"RETR store${f.no}"`));

    // The run's end closes the client (its setting), which the Updater sees end well.
    assert.ok(await waitFor(() => /vellicore-downloader ended with exit code 0/.test(log()), 30000), log());
    assert.match(log(), /download for user kim one \(password \*+\)/);
    assert.ok(!log().includes('pw secret'));
  });
});
