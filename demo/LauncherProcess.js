// The launcher in its console mode, as the user the clients run as: its output kept
// in a log file, its port read from what it prints, stopped with a key press.
'use strict';
const fs = require('fs');
const { spawn } = require('child_process');
const { sleep, within } = require('../tests/e2e/support/processes');

const START_TIMEOUT_MS = 30000;
const STOP_TIMEOUT_MS = 20000;

class LauncherProcess {
  // program: the launcher; env: its whole environment; runAs: {uid, gid} or null
  static async start({ program, env, runAs, logFile }) {
    const launcher = new LauncherProcess(program, env, runAs, logFile);
    await launcher.waitForPort();
    return launcher;
  }

  constructor(program, env, runAs, logFile) {
    this.logFile = logFile;
    this.output = '';
    this.exit = null;
    this.child = spawn(program, [], { env, stdio: ['pipe', 'pipe', 'pipe'], ...(runAs || {}) });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve((this.exit = { code, signal }))));
    const keep = (d) => {
      this.output += d.toString('latin1');
      fs.appendFileSync(logFile, d);
    };
    this.child.stdout.on('data', keep);
    this.child.stderr.on('data', keep);
  }

  async waitForPort() {
    const deadline = Date.now() + START_TIMEOUT_MS;
    while (Date.now() < deadline && this.exit === null) {
      const found = /listen_port=(\d+)/.exec(this.output);
      if (found) {
        this.port = Number(found[1]);
        return;
      }
      await sleep(20);
    }
    await this.stop();
    throw new Error(`the launcher did not start (see ${this.logFile}):\n${this.output.slice(-2000)}`);
  }

  async stop() {
    if (this.exit !== null) return this.exit;
    this.child.stdin.end('\n');
    if (!(await within(this.exited, STOP_TIMEOUT_MS))) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
    return this.exit;
  }
}

module.exports = { LauncherProcess };
