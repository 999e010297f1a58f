// The bundled stand-in of the service, each part a real program from the tests'
// fixtures: the web API over HTTPS, the FTP storage with its one account, and nginx
// as seed server, tracker, CDN and three peers of the demo movie. It writes the
// clients' and the launcher's configuration that point at them.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { WebApi } = require('../tests/e2e/support/webApi');
const { StorageFtp } = require('../tests/e2e/support/storageFtp');
const { StreamPeers, makeMovie } = require('../tests/e2e/support/streamPeers');
const { DOWNLOAD_BOARD, UPLOAD_BOARD, MOVIE_SECONDS, contentOf, md5 } = require('./DemoContent');

const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
const randomText = (length) => Array.from(crypto.randomBytes(length), (b) => LETTERS[b % LETTERS.length]).join('');
const randomHex = (digits) => crypto.randomBytes(digits / 2).toString('hex');

class StandInService {
  // user: the folder tree of the user the clients run as
  static async start({ user, log }) {
    const service = new StandInService(user, log);
    try {
      await service.startParts();
    } catch (e) {
      await service.stop();
      throw e;
    }
    return service;
  }

  constructor(user, log) {
    this.user = user;
    this.log = log;
    this.storagePassword = randomText(16);
    this.cipherKey = randomText(13);
  }

  async startParts() {
    // Apart from the user's folders, which the server's own users may not enter.
    const serviceFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'vellicore-demo-service-'));
    fs.chmodSync(serviceFolder, 0o755);
    this.serviceFolder = serviceFolder;

    this.log('starting the FTP storage');
    const ftpFolder = path.join(serviceFolder, 'ftp');
    fs.mkdirSync(ftpFolder, { mode: 0o755 });
    this.ftp = await StorageFtp.start({ folder: ftpFolder, password: this.storagePassword });
    this.download = DOWNLOAD_BOARD.files.map((file) => {
      const bytes = contentOf(file, `download-${file.no}`);
      const storagePath = `board-${file.no}`;
      return { ...file, size: bytes.length, storagePath, source: this.ftp.put(storagePath, bytes) };
    });

    this.upload = UPLOAD_BOARD.files.map((file) => {
      const bytes = contentOf(file, `upload-${file.no}`);
      const local = this.user.file(path.join('Upload demo', file.name), bytes);
      return { ...file, size: bytes.length, local, key: `${md5(bytes)}_${bytes.length}` };
    });

    this.log('making the demo movie and starting nginx (seed server, tracker, CDN, three peers)');
    const streamFolder = path.join(serviceFolder, 'stream');
    fs.mkdirSync(streamFolder, { mode: 0o755 });
    this.movie = path.join(streamFolder, 'demo-movie.mp4');
    await makeMovie(this.movie, MOVIE_SECONDS);
    fs.chmodSync(this.movie, 0o644);
    this.stream = await StreamPeers.start({ folder: path.join(streamFolder, 'peers'), movie: this.movie });

    this.log('starting the web-API stand-in (HTTPS)');
    this.webApi = await WebApi.start(this.routes());
  }

  routes() {
    const ftp = { result: 'true', err_code: '4', ftp_ip: '127.0.0.1', ftp_port: String(this.ftp.port) };
    const downloadList = this.download.map((f) => ({
      file_no: String(f.no), file_name: f.name, file_path: f.path, file_hash: `hash${f.no}`,
      storage_path: f.storagePath, file_size: String(f.size), filter_hash: '', price: '0',
    }));
    const uploadList = this.upload.map((f) => ({
      file_no: String(f.no), file_name: f.name, file_path: f.local, file_hash: f.key.split('_')[0],
      category: f.category, file_size: String(f.size),
    }));
    return {
      '/api/client/auth_login.php': { json: { result: 'true', user_no: '7' } },
      '/api/client/download_list.php': {
        json: { result: 'true', title: DOWNLOAD_BOARD.title, pay_date: '2026-12-18', list: downloadList },
      },
      '/api/client/download_info.php': { json: ftp },
      '/api/client/upload_list.php': { json: { result: 'true', title: UPLOAD_BOARD.title, list: uploadList } },
      '/api/client/upload_info.php': { json: ftp },
      // Every file's content is new to the storage.
      '/api/client/nimbrel_api_upload.php': { json: { error: '404' } },
      '/api/client/upload_end.php': { json: { result: 'true' } },
      '/api/client/TALQ_Log.php': { json: { result: 'true' } },
      '/api/client/upload_copysift.php': { json: { result: '1' } },
    };
  }

  // The clients' configuration: the service's hosts and the storage account.
  clientConfig() {
    return [
      `web_api_host=${this.webApi.host}`,
      `web_api_ca_file=${this.webApi.caFile}`,
      `storage_ftp_user=${this.ftp.user}`,
      `storage_ftp_password=${this.storagePassword}`,
      // The filter library takes a 25-character token and a 16-digit hexadecimal key.
      `filter_token=TOKEN-${randomHex(10)}-${randomHex(8)}`,
      `filter_key=${randomHex(16)}`,
      '',
    ].join('\n');
  }

  // The launcher's configuration: the pages' key and origin, and the stream hosts.
  launcherConfig(pageOrigins) {
    const lines = [`request_cipher_key=${this.cipherKey}`, `allowed_web_origins=${pageOrigins.join(',')}`];
    for (const [key, value] of Object.entries(this.stream.launcherKeys)) lines.push(`${key}=${value}`);
    return `${lines.join('\n')}\n`;
  }

  // What the storage holds after an upload: { name: size }.
  stored() {
    const held = {};
    for (const name of fs.readdirSync(this.ftp.root)) {
      const file = path.join(this.ftp.root, name);
      if (fs.statSync(file).isFile()) held[name] = fs.statSync(file).size;
    }
    return held;
  }

  async stop() {
    for (const part of [this.webApi, this.stream, this.ftp]) {
      if (part) await part.stop().catch(() => {});
    }
    if (this.serviceFolder) fs.rmSync(this.serviceFolder, { recursive: true, force: true });
  }
}

module.exports = { StandInService };
