// The stream relay's real peers for one run: one nginx process (daemon and master off,
// its own prefix) serving the seed server, the tracker, the CDN host and three peers
// of a movie, each on a loopback port of a slot of our own. Started by root, it runs
// as nobody, which must be able to read the movie. The seed file names the
// movie's info hash; the tracker lists the second peer and the CDN host the third, so
// a relay that reads both lists reaches all three. Peers and the seed server ask for
// Basic credentials made for this run (salted SHA-1 in the users file).
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { execFile, execFileSync, spawn } = require('child_process');
const { claimFirstPort } = require('./ports');
const { sleep, within } = require('./processes');

const START_TIMEOUT_MS = 10000;
const STOP_TIMEOUT_MS = 5000;
const MOVIE_TIMEOUT_MS = 120000;
const START_ATTEMPTS = 3;
const NOBODY = 65534;

// A movie of `seconds` made by ffmpeg, its index at the end: noise keeps mpeg4 from
// compressing it away (about 5 MiB a second).
function makeMovie(file, seconds) {
  const args = ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=640x480:rate=25:duration=${seconds}`,
    '-vf', 'noise=alls=15:allf=t', '-c:v', 'mpeg4', '-q:v', '2', file];
  return new Promise((resolve, reject) => {
    execFile('ffmpeg', args, { timeout: MOVIE_TIMEOUT_MS }, (error, stdout, stderr) => {
      if (error) reject(new Error(`ffmpeg did not make ${file}: ${stderr || error.message}`));
      else resolve(file);
    });
  });
}

// A users-file line nginx checks with {SSHA}: base64(sha1(password + salt) + salt).
function userLine(user, password) {
  const salt = crypto.randomBytes(8);
  const digest = crypto.createHash('sha1').update(password).update(salt).digest();
  return `${user}:{SSHA}${Buffer.concat([digest, salt]).toString('base64')}\n`;
}

const credential = (user) => ({ user, password: crypto.randomBytes(12).toString('hex') });

// Whether something accepts a connection on the loopback port within `ms`.
function answers(port, ms) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const done = (ok) => {
      socket.destroy();
      resolve(ok);
    };
    socket.setTimeout(ms, () => done(false));
    socket.on('connect', () => done(true));
    socket.on('error', () => done(false));
  });
}

const listen = (port) => `    listen 127.0.0.1:${port};\n`;
const basicAuth = (users) => `      auth_basic "relay";\n      auth_basic_user_file ${users};\n`;

class StreamPeers {
  // Resolves once every port answers; rejects when nginx could not start.
  static async start({ folder, movie }) {
    const peers = new StreamPeers(folder, movie);
    try {
      await peers.startNginx();
    } catch (e) {
      await peers.stop();
      throw e;
    }
    return peers;
  }

  constructor(folder, movie) {
    this.folder = path.resolve(folder);
    this.movie = path.resolve(movie);
    const size = fs.statSync(this.movie).size;
    // "<id>_<size>": the relay's cache key and the seed's name.
    const id = path.parse(this.movie).name.replace(/[^A-Za-z0-9-]/g, '-') || 'movie';
    this.file = `${id}_${size}`;
    this.seedCredential = credential('seeder');
    this.peerCredential = credential('peer');
    // No server of ours runs as root: nginx, started by root, is nobody, which then
    // owns its prefix and the users file and reads the rest as anyone may.
    this.runAs = process.getuid() === 0 ? NOBODY : null;
    fs.mkdirSync(this.folder, { recursive: true });
    fs.chmodSync(this.folder, 0o755);
    this.prefix = this.makeFolder('nginx');
    this.makeFolder('nginx/tmp');
    this.users = path.join(this.folder, 'users');
    fs.writeFileSync(this.users, userLine(this.seedCredential.user, this.seedCredential.password) +
      userLine(this.peerCredential.user, this.peerCredential.password), { mode: 0o600 });
    if (this.runAs !== null) {
      for (const p of [this.prefix, path.join(this.prefix, 'tmp'), this.users]) fs.chownSync(p, NOBODY, NOBODY);
      this.checkNobodyReads();
    }
    this.infoHash = crypto.createHash('sha1').update(this.file).digest();
    const seeds = this.makeFolder('seeds');
    fs.writeFileSync(path.join(seeds, `${this.file}.seed`),
      Buffer.concat([Buffer.from('d9:info_hash20:'), this.infoHash, Buffer.from('e')]));
    this.child = null;
    this.slot = null;
  }

  makeFolder(name) {
    const p = path.join(this.folder, name);
    fs.mkdirSync(p, { recursive: true, mode: 0o755 });
    return p;
  }

  // Fails early, and says why, when nginx would answer 403 to every request.
  checkNobodyReads() {
    try {
      execFileSync('setpriv', [...this.dropToNobody(), '--', 'test', '-r', this.movie, '-a', '-r', this.users, '-a',
        '-w', this.prefix], { stdio: 'ignore', timeout: START_TIMEOUT_MS });
    } catch (e) {
      throw new Error(`nobody cannot read ${this.movie} or use ${this.folder}: nginx runs as nobody when started by root`);
    }
  }

  dropToNobody() {
    return [`--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups'];
  }

  // A port taken by someone else before nginx binds it: another slot.
  async startNginx() {
    let why = '';
    for (let attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
      this.slot = claimFirstPort();
      const p = this.slot.port;
      this.ports = { seed: p, tracker: p + 1, cdn: p + 2, peers: [p + 3, p + 4, p + 5] };
      this.writeLists();
      this.writeConfig();
      why = await this.spawnAndWait();
      if (!why) return;
      this.slot.release();
      this.slot = null;
    }
    throw new Error(`nginx did not start: ${why}`);
  }

  writeLists() {
    const hex = this.infoHash.toString('hex');
    const list = (port) => JSON.stringify({ result: '1', peers: [{ ip: '127.0.0.1', port }] });
    fs.writeFileSync(path.join(this.makeFolder('tracker'), `${hex}.json`), list(this.ports.peers[1]));
    fs.writeFileSync(path.join(this.makeFolder('cdn'), `${hex}.json`), list(this.ports.peers[2]));
  }

  writeConfig() {
    const prefix = this.prefix;
    const peerServer = (port) => `  server {\n${listen(port)}    access_log ${prefix}/peers.log relay;\n` +
      `    location = /_httpstream.mp4 {\n${basicAuth(this.users)}      alias ${this.movie};\n    }\n  }\n`;
    const listServer = (port, where, folder) => `  server {\n${listen(port)}    location = ${where} {\n` +
      `      root ${path.join(this.folder, folder)};\n      default_type application/json;\n` +
      '      try_files /$arg_info_hash.json =404;\n    }\n  }\n';
    const seedServer = `  server {\n${listen(this.ports.seed)}    location ~ ^/QuenbySeeds/([^/]+)/download$ {\n` +
      `${basicAuth(this.users)}      alias ${path.join(this.folder, 'seeds')}/$1;\n    }\n  }\n`;
    const config = [
      'daemon off;', 'master_process off;', 'worker_processes 1;', `error_log ${prefix}/error.log;`,
      `pid ${prefix}/nginx.pid;`, 'events { worker_connections 512; }', 'http {',
      '  log_format relay \'$server_port $status "$http_range" $body_bytes_sent $request_time\';',
      `  access_log ${prefix}/access.log relay;`,
      ...['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((t) => `  ${t}_temp_path ${prefix}/tmp/${t};`),
      seedServer + listServer(this.ports.tracker, '/tracker/stream_info.php', 'tracker') +
        listServer(this.ports.cdn, '/stream_info.php', 'cdn') + this.ports.peers.map(peerServer).join(''),
      '}', '',
    ];
    fs.writeFileSync(path.join(prefix, 'nginx.conf'), config.join('\n'));
  }

  // '' once every port answers, else why not (nginx is then ended).
  async spawnAndWait() {
    let output = '';
    // The kernel ends nginx when this process dies, so no peer outlives a failed test.
    this.child = spawn('setpriv', [...(this.runAs === null ? [] : this.dropToNobody()), '--pdeathsig', 'KILL', '--',
      'nginx', '-p', this.prefix, '-e',
      path.join(this.prefix, 'error.log'), '-c', path.join(this.prefix, 'nginx.conf')],
    { stdio: ['ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    let exit = null;
    this.exited.then((e) => (exit = e));
    this.child.stdout.on('data', (d) => (output += d));
    this.child.stderr.on('data', (d) => (output += d));
    const deadline = Date.now() + START_TIMEOUT_MS;
    const all = [this.ports.seed, this.ports.tracker, this.ports.cdn, ...this.ports.peers];
    for (const port of all) {
      while (!(await answers(port, 500))) {
        if (exit || Date.now() > deadline) {
          await this.endNginx();
          const log = path.join(this.prefix, 'error.log');
          return `${exit ? `it ended ${JSON.stringify(exit)}` : `port ${port} silent`}: ${output}` +
            `${fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : ''}`;
        }
        await sleep(20);
      }
    }
    return '';
  }

  // The configuration keys of a launcher that relays from these peers.
  get launcherKeys() {
    const host = (port) => `127.0.0.1:${port}`;
    const pair = ({ user, password }) => `${user}:${password}`;
    return {
      stream_seed_host: host(this.ports.seed),
      stream_tracker_host: host(this.ports.tracker),
      stream_cdn_host: host(this.ports.cdn),
      stream_seed_credential: pair(this.seedCredential),
      stream_peer_credential: pair(this.peerCredential),
      stream_allow_loopback_peers: '1',
      stream_stall_seconds: '3',
    };
  }

  // What a page's start_stream asks for: the movie at the first peer.
  get request() {
    return { file: this.file, ip: '127.0.0.1', port: this.ports.peers[0] };
  }

  // The requests the peers finished, in order: [{port, status, range, bytes}].
  requests() {
    return this.logged('peers.log');
  }

  // Those the seed server, the tracker and the CDN host finished, each named by its role.
  infoRequests() {
    const roles = { [this.ports.seed]: 'seed', [this.ports.tracker]: 'tracker', [this.ports.cdn]: 'cdn' };
    return this.logged('access.log').map((r) => ({ role: roles[r.port], ...r }));
  }

  logged(name) {
    const log = path.join(this.prefix, name);
    if (!fs.existsSync(log)) return [];
    return fs.readFileSync(log, 'latin1').split('\n').filter(Boolean).map((line) => {
      const [, port, status, range, bytes] = /^(\d+) (\d+) "([^"]*)" (\d+)/.exec(line) || [];
      return { port: Number(port), status: Number(status), range, bytes: Number(bytes) };
    });
  }

  async endNginx() {
    if (!this.child) return;
    const child = this.child;
    this.child = null;
    child.kill('SIGTERM');
    if (!(await within(this.exited, STOP_TIMEOUT_MS))) {
      child.kill('SIGKILL');
      await within(this.exited, STOP_TIMEOUT_MS);
    }
  }

  // Ends nginx and frees its ports; the folder stays with its logs.
  async stop() {
    await this.endNginx();
    if (this.slot) this.slot.release();
    this.slot = null;
  }
}

module.exports = { StreamPeers, makeMovie };
