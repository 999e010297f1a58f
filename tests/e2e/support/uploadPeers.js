// The upload road's peers (the web-API stand-in and a vsftpd with the storage login),
// run by the compiled helper e2e_upload_peers and spoken to by lines of JSON.
'use strict';
const { spawn } = require('child_process');
const readline = require('readline');
const { within } = require('./processes');

const WAIT_MS = 60000;

class UploadPeers {
  // Resolves once both peers answer, with their addresses.
  static async start() {
    const peers = new UploadPeers();
    peers.ready = await peers.next();
    if (peers.ready.error) throw new Error(`the upload peers did not start: ${peers.ready.error}`);
    return peers;
  }

  constructor() {
    const program = process.env.VELLICORE_E2E_UPLOAD_PEERS;
    if (!program) throw new Error('VELLICORE_E2E_UPLOAD_PEERS is not set: run the end-to-end tests through ctest');
    this.child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = [];
    this.waiting = null;
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      if (this.waiting) {
        const resolve = this.waiting;
        this.waiting = null;
        resolve(line);
      } else {
        this.lines.push(line);
      }
    });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }

  async next() {
    const line = this.lines.length
      ? this.lines.shift()
      : await within(new Promise((resolve) => (this.waiting = resolve)), WAIT_MS);
    if (line === null) throw new Error('the upload peers said nothing within the wait');
    return JSON.parse(line);
  }

  async setRoutes(routes) {
    this.child.stdin.write(`${JSON.stringify(routes)}\n`);
    const answer = await this.next();
    if (!answer.routes) throw new Error('the routes were not taken');
  }

  // Ends both peers (their folders go with them); resolves to the web API's requests
  // and vsftpd's protocol log.
  stop() {
    if (!this.stopping) {
      this.child.stdin.end();
      this.stopping = this.next().finally(() => within(this.exited, WAIT_MS));
    }
    return this.stopping;
  }
}

module.exports = { UploadPeers };
