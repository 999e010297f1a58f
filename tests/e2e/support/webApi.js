// The web-API stand-in (tests/fixtures/web_api_stand_in.py) for one test file: its
// certificates, its routes and the requests it recorded.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const { sleep } = require('./processes');

const SCRIPT = path.join(__dirname, '..', '..', 'fixtures', 'web_api_stand_in.py');
const PYTHON = '/usr/bin/python3';

class WebApi {
  static async start(routes) {
    const api = new WebApi(routes);
    await api.waitForPort();
    return api;
  }

  constructor(routes) {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vellicore-e2e-webapi-'));
    fs.chmodSync(this.folder, 0o755);
    const certs = path.join(this.folder, 'certs');
    execFileSync(PYTHON, [SCRIPT, 'certs', certs]);
    fs.chmodSync(certs, 0o755);
    this.caFile = path.join(certs, 'ca.pem');
    fs.chmodSync(this.caFile, 0o644);
    this.routes = path.join(this.folder, 'routes.json');
    this.records = path.join(this.folder, 'requests');
    this.setRoutes(routes);
    const portFile = path.join(this.folder, 'port');
    this.portFile = portFile;
    this.child = spawn(PYTHON, [SCRIPT, 'serve', '--cert', path.join(certs, 'server.pem'), '--key',
      path.join(certs, 'server.key'), '--routes', this.routes, '--record-dir', this.records, '--port-file', portFile,
      '--parent-pid', String(process.pid)], { stdio: 'ignore' });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }

  async waitForPort() {
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline) {
      if (fs.existsSync(this.portFile)) {
        this.port = Number(fs.readFileSync(this.portFile, 'utf8'));
        return;
      }
      await sleep(20);
    }
    throw new Error('the web-API stand-in did not start');
  }

  get host() {
    return `127.0.0.1:${this.port}`;
  }

  setRoutes(routes) {
    fs.writeFileSync(this.routes, JSON.stringify(routes));
  }

  // The request lines received, in order ("GET /api/client/... HTTP/1.1").
  requestLines() {
    if (!fs.existsSync(this.records)) return [];
    return fs.readdirSync(this.records).filter((n) => n.endsWith('.req')).sort()
      .map((n) => fs.readFileSync(path.join(this.records, n), 'latin1').split('\r\n')[0]);
  }

  async stop() {
    this.child.kill('SIGTERM');
    await this.exited;
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

module.exports = { WebApi };
