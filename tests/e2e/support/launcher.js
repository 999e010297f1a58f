// One launcher in console mode, in a temporary tree, for one test file: started
// with its configuration file and folder settings, found on the port it prints,
// stopped with a key press. Its exit code and sanitizer reports are checked at stop,
// so a fault at shutdown fails the test too.
'use strict';
const assert = require('assert');
const { spawn } = require('child_process');
const path = require('path');
const env = require('./env');
const { TempTree } = require('./tree');
const { claimFirstPort } = require('./ports');
const { sleep, within } = require('./processes');

const TEST_KEY = 'TestKey-13chr';  // the 13-character cipher key the pages share
const START_TIMEOUT_MS = 30000;
const STOP_TIMEOUT_MS = 20000;

// One "key=value" line each; a line break inside would make keys of its own.
function configLines(config = {}) {
  return Object.entries(config).map(([key, value]) => {
    if (/[\r\n=]/.test(key) || /[\r\n]/.test(String(value))) throw new Error(`a bad configuration line for ${key}`);
    return `${key}=${value}\n`;
  }).join('');
}

class Launcher {
  // options:
  //   user: 'unprivileged' (default; nobody when the tests are root) or 'root'
  //   origins: allowed web origins
  //   clients: the folder the Updater starts clients from (default: the fake clients)
  //   env: more environment entries
  //   config: more configuration keys ({key: value}), after the cipher key and origins
  static async start(options = {}) {
    const launcher = new Launcher(options);
    await launcher.waitForPort();
    return launcher;
  }

  constructor(options) {
    const extraConfig = configLines(options.config);
    this.asRoot = options.user === 'root';
    if (this.asRoot && !env.isRoot()) throw new Error('a root launcher needs root');
    this.owner = env.isRoot() && !this.asRoot ? { uid: env.NOBODY, gid: env.NOBODY } : null;
    this.tree = new TempTree(this.owner);
    this.cipherKey = TEST_KEY;
    this.origins = options.origins || ['http://pages.vellicore.test'];
    this.slot = claimFirstPort();
    this.commonFolder = path.join(this.tree.root, 'common');
    this.records = this.tree.folder('records', 0o777);
    this.updaterLog = path.join(this.tree.root, 'updater.log');
    this.configPath = this.tree.privateFile(
      'launcher.conf',
      `request_cipher_key=${this.cipherKey}\nallowed_web_origins=${this.origins.join(',')}\n${extraConfig}`,
    );
    this.env = {
      PATH: process.env.PATH || '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      HOME: this.tree.root,
      ASAN_OPTIONS: process.env.ASAN_OPTIONS || '',
      UBSAN_OPTIONS: process.env.UBSAN_OPTIONS || '',
      VELLICORE_LAUNCHER_CONFIG: this.configPath,
      VELLICORE_COMMON_APPDATA: this.commonFolder,
      VELLICORE_PROGRAM_FILES: env.updaterFolder(),
      VELLICORE_PROGRAM_DIR: options.clients || env.clientsFolder(),
      VELLICORE_RUNTIME_DIR: this.tree.folder('run', 0o700),
      VELLICORE_CONFIG_DIR: this.tree.folder('config', 0o700),
      VELLICORE_LAUNCHER_FIRST_PORT: String(this.slot.port),
      VELLICORE_UPDATER_LOG: this.updaterLog,
      VELLICORE_FAKE_CLIENT_RECORD: this.records,
      ...(options.env || {}),
    };
    this.stdout = '';
    this.stderr = '';
    this.exit = null;
    this.child = spawn(env.launcher(), [], {
      cwd: this.tree.root,
      env: this.env,
      stdio: ['pipe', 'pipe', 'pipe'],
      ...(this.owner || {}),
    });
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exit = { code, signal };
        resolve(this.exit);
      });
    });
    this.child.stdout.on('data', (d) => (this.stdout += d.toString('latin1')));
    this.child.stderr.on('data', (d) => (this.stderr += d.toString('latin1')));
  }

  // The user the launcher and what it starts run as.
  get uid() {
    return this.owner ? this.owner.uid : process.getuid();
  }

  async waitForPort() {
    const deadline = Date.now() + START_TIMEOUT_MS;
    while (Date.now() < deadline && this.exit === null) {
      const found = /listen_port=(\d+)/.exec(this.stdout);
      if (found) {
        this.port = Number(found[1]);
        return;
      }
      await sleep(20);
    }
    const why = this.exit ? `it ended (${JSON.stringify(this.exit)})` : 'no port within the wait';
    await this.kill();
    throw new Error(`launcher did not start: ${why}\n${this.output()}`);
  }

  get origin() {
    return `http://127.0.0.1:${this.port}`;
  }

  output() {
    return `--- launcher stdout ---\n${this.stdout}\n--- launcher stderr ---\n${this.stderr}`;
  }

  // Stops it as a person at the console does, and checks that it ended cleanly.
  async stop() {
    if (this.exit === null) {
      this.child.stdin.end('\n');
      const ended = await within(this.exited, STOP_TIMEOUT_MS);
      if (!ended) {
        await this.kill();
        this.release();
        assert.fail(`launcher did not stop within ${STOP_TIMEOUT_MS} ms after a key\n${this.output()}`);
      }
    }
    this.release();
    assert.doesNotMatch(this.stderr, /Sanitizer|runtime error:/, this.output());
    assert.deepStrictEqual(this.exit, { code: 0, signal: null }, this.output());
  }

  async kill() {
    if (this.exit === null) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }

  release() {
    if (this.released) return;
    this.released = true;
    this.slot.release();
    this.tree.cleanup();
  }
}

module.exports = { Launcher };
