// The service's FTP storage with its one account: a writable root that downloads
// read from and uploads land in. As root it is vsftpd with a guest login, its PAM
// service bound over /etc/pam.d in a mount namespace of its own (the machine's PAM
// is never touched); as an ordinary user it is Debian's pyftpdlib, which answers
// SIZE only after TYPE I, so an upload there resumes from 0.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const { claimFirstPort } = require('./ports');
const { greeting } = require('./vsftpd');
const { sleep } = require('./processes');

const VSFTPD = '/usr/sbin/vsftpd';
const PYTHON = '/usr/bin/python3';
const PYFTPD = path.join(__dirname, '..', '..', 'fixtures', 'storage_ftp_stand_in.py');
const PAM_SERVICE = 'vellicore-storage-ftp';
const START_TIMEOUT_MS = 15000;

class StorageFtp {
  // Which server runs here, or why none can.
  static kind() {
    if (process.getuid() === 0) return fs.existsSync(VSFTPD) ? 'vsftpd' : 'vsftpd is not installed';
    try {
      execFileSync(PYTHON, ['-c', 'import pyftpdlib'], { stdio: 'ignore' });
      return 'pyftpdlib';
    } catch (e) {
      return 'python3-pyftpdlib is not installed (scripts/setup installs it)';
    }
  }

  // folder: a new, empty folder of ours that the server keeps everything in.
  static async start({ folder, user = 'vellouser', password }) {
    const kind = StorageFtp.kind();
    if (kind !== 'vsftpd' && kind !== 'pyftpdlib') throw new Error(kind);
    const server = new StorageFtp(kind, folder, user, password);
    await server.waitUntilListening();
    return server;
  }

  constructor(kind, folder, user, password) {
    this.kind = kind;
    this.folder = folder;
    this.user = user;
    this.password = password;
    this.root = path.join(folder, 'root');
    this.log = path.join(folder, 'protocol.log');
    fs.mkdirSync(this.root, { recursive: true });
    this.output = '';
    if (kind === 'vsftpd') this.startVsftpd();
    else this.startPyftpdlib();
    this.child.stdout.on('data', (d) => (this.output += d));
    this.child.stderr.on('data', (d) => (this.output += d));
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    this.child.on('exit', () => (this.ended = true));
  }

  startVsftpd() {
    // Sessions run as "ftp", which owns the root so that uploads can be stored.
    const ftp = Number(execFileSync('id', ['-u', 'ftp']).toString());
    const ftpGroup = Number(execFileSync('id', ['-g', 'ftp']).toString());
    fs.chmodSync(this.folder, 0o755);
    fs.chownSync(this.root, ftp, ftpGroup);
    const empty = path.join(this.folder, 'empty');
    fs.mkdirSync(empty);
    fs.chmodSync(empty, 0o555);
    const pam = path.join(this.folder, 'pam.d');
    fs.mkdirSync(pam);
    const users = path.join(this.folder, 'ftp-users');
    fs.writeFileSync(users, `${this.user}\n`);
    fs.writeFileSync(path.join(pam, PAM_SERVICE), [
      `auth required pam_listfile.so item=user sense=allow onerr=fail file=${users}`,
      'account required pam_permit.so', 'session required pam_permit.so', '',
    ].join('\n'));
    this.slot = claimFirstPort();
    this.port = this.slot.port;
    this.banner = `vellicore-storage-${process.pid}-${this.port}`;
    const config = path.join(this.folder, 'vsftpd.conf');
    fs.writeFileSync(config, [
      'listen=YES', 'listen_ipv6=NO', 'listen_address=127.0.0.1', `listen_port=${this.port}`, 'background=NO',
      'anonymous_enable=NO', 'local_enable=YES', 'guest_enable=YES', 'guest_username=ftp',
      'virtual_use_local_privs=YES', 'write_enable=YES', 'local_umask=022', 'chroot_local_user=YES',
      'allow_writeable_chroot=YES', `local_root=${this.root}`, `pam_service_name=${PAM_SERVICE}`,
      'pasv_enable=YES', 'pasv_address=127.0.0.1', `pasv_min_port=${this.port + 1}`,
      `pasv_max_port=${this.port + 15}`, 'port_enable=NO', 'seccomp_sandbox=NO', `secure_chroot_dir=${empty}`,
      'xferlog_enable=YES', 'log_ftp_protocol=YES', `vsftpd_log_file=${this.log}`, `ftpd_banner=${this.banner}`, '',
    ].join('\n'));
    this.child = spawn('unshare', ['--mount', '--propagation', 'private', '--', 'sh', '-c',
      'mount --bind "$0" /etc/pam.d && exec "$1" "$2"', pam, VSFTPD, config], { stdio: ['ignore', 'pipe', 'pipe'] });
  }

  startPyftpdlib() {
    this.portFile = path.join(this.folder, 'port');
    this.child = spawn(PYTHON, [PYFTPD, '--root', this.root, '--user', this.user, '--password', this.password,
      '--port-file', this.portFile, '--log', this.log, '--parent-pid', String(process.pid)],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  }

  async waitUntilListening() {
    const deadline = Date.now() + START_TIMEOUT_MS;
    while (Date.now() < deadline && !this.ended) {
      if (this.kind === 'vsftpd') {
        if ((await greeting(this.port, 500)).includes(this.banner)) return;
      } else if (fs.existsSync(this.portFile)) {
        this.port = Number(fs.readFileSync(this.portFile, 'utf8'));
        return;
      }
      await sleep(50);
    }
    await this.stop();
    throw new Error(`the FTP storage (${this.kind}) did not start: ${this.output}`);
  }

  // A file the service holds, readable by the server.
  put(name, bytes) {
    const file = path.join(this.root, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
    fs.chmodSync(file, 0o644);
    return file;
  }

  protocolLog() {
    return fs.existsSync(this.log) ? fs.readFileSync(this.log, 'latin1') : '';
  }

  async stop() {
    if (!this.ended) {
      this.child.kill('SIGTERM');
      await this.exited;
    }
    if (this.slot) this.slot.release();
  }
}

module.exports = { StorageFtp };
