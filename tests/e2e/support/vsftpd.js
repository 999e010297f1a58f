// A real vsftpd for one test file (root only): an anonymous root holding the files a
// test puts there, its ports from a slot of our own, and its protocol log.
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { claimFirstPort } = require('./ports');
const { sleep } = require('./processes');

const VSFTPD = '/usr/sbin/vsftpd';
const START_TIMEOUT_MS = 10000;

// The first line the server at `port` sends, or '' when none came within `ms`.
function greeting(port, ms) {
  return new Promise((resolve) => {
    let text = '';
    const socket = net.connect(port, '127.0.0.1');
    const done = () => {
      socket.destroy();
      resolve(text);
    };
    socket.setTimeout(ms, done);
    socket.on('data', (d) => {
      text += d.toString('latin1');
      if (text.includes('\n')) done();
    });
    socket.on('error', done);
  });
}

class Vsftpd {
  // Why the server cannot run here, or null.
  static unavailable() {
    if (process.getuid() !== 0) return 'vsftpd runs only as root';
    if (!fs.existsSync(VSFTPD)) return 'vsftpd is not installed (scripts/setup installs it)';
    return null;
  }

  // options: maxRate, the bytes a second of each transfer (none when 0 or absent).
  static async start(options = {}) {
    const server = new Vsftpd(options);
    await server.waitForBanner();
    return server;
  }

  constructor({ maxRate = 0 } = {}) {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vellicore-e2e-vsftpd-'));
    fs.chmodSync(this.folder, 0o755);
    this.root = path.join(this.folder, 'root');
    const empty = path.join(this.folder, 'empty');
    fs.mkdirSync(this.root);
    fs.mkdirSync(empty);
    fs.chmodSync(empty, 0o555);
    this.slot = claimFirstPort();
    this.port = this.slot.port;
    this.banner = `vellicore-e2e-${process.pid}-${this.port}`;
    this.log = path.join(this.folder, 'vsftpd.log');
    const config = [
      'listen=YES', 'listen_ipv6=NO', 'listen_address=127.0.0.1', `listen_port=${this.port}`, 'background=NO',
      'anonymous_enable=YES', 'no_anon_password=YES', `anon_root=${this.root}`, 'write_enable=NO', 'local_enable=NO',
      'pasv_enable=YES', 'pasv_address=127.0.0.1', `pasv_min_port=${this.port + 1}`, `pasv_max_port=${this.port + 15}`,
      'port_enable=NO', 'seccomp_sandbox=NO', `secure_chroot_dir=${empty}`, 'xferlog_enable=YES',
      'log_ftp_protocol=YES',
      `vsftpd_log_file=${this.log}`, `ftpd_banner=${this.banner}`, `anon_max_rate=${Math.max(0, Math.floor(maxRate))}`,
    ];
    this.configPath = path.join(this.folder, 'vsftpd.conf');
    fs.writeFileSync(this.configPath, `${config.join('\n')}\n`);
    this.output = '';
    this.child = spawn(VSFTPD, [this.configPath], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (d) => (this.output += d));
    this.child.stderr.on('data', (d) => (this.output += d));
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }

  async waitForBanner() {
    const deadline = Date.now() + START_TIMEOUT_MS;
    while (Date.now() < deadline) {
      if ((await greeting(this.port, 500)).includes(this.banner)) return;
      await sleep(50);
    }
    await this.stop();
    throw new Error(`vsftpd did not answer on ${this.port}: ${this.output}`);
  }

  // A file at the root, readable by everyone: what a name without a folder fetches.
  put(name, bytes) {
    const file = path.join(this.root, name);
    fs.writeFileSync(file, bytes);
    fs.chmodSync(file, 0o644);
    fs.chmodSync(this.root, 0o555);
  }

  protocolLog() {
    return fs.existsSync(this.log) ? fs.readFileSync(this.log, 'latin1') : '';
  }

  async stop() {
    this.child.kill('SIGTERM');
    await this.exited;
    this.slot.release();
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

module.exports = { Vsftpd, greeting };
