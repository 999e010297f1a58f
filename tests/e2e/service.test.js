// The launcher's service commands: "-i" writes a unit that systemd accepts
// (systemd-analyze verify) and enables and starts it, "-s" starts it, "-u" stops it
// and removes the unit; each ends with 0 when it succeeded and 1 when not, and any
// other single argument does nothing and ends with 1. systemctl is a recorder here,
// and the unit folder a temporary one.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { execFile } = require('child_process');
const { describe, it, before, after } = require('node:test');
const env = require('./support/env');
const { TempTree } = require('./support/tree');

function run(program, args, options = {}) {
  return new Promise((resolve) => {
    execFile(program, args, { timeout: 30000, encoding: 'utf8', ...options }, (error, stdout, stderr) => {
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : -1) : 0, stdout, stderr });
    });
  });
}

describe('service commands', { timeout: 120000 }, () => {
  let tree;
  let units;
  let calls;
  let launcherEnv;
  // A copy of the launcher in a folder whose name systemd would otherwise split or
  // expand: the unit must quote and escape it.
  let launcherPath;
  before(() => {
    tree = new TempTree(null);
    units = tree.folder('units');
    calls = path.join(tree.root, 'systemctl.calls');
    const systemctl = path.join(tree.root, 'systemctl');
    fs.writeFileSync(systemctl, `#!/bin/sh\necho "$*" >> '${calls}'\n`, { mode: 0o755 });
    const folder = tree.folder('my launcher %i $HOME');
    launcherPath = path.join(folder, 'vellicore-launcher');
    fs.copyFileSync(env.launcher(), launcherPath);
    fs.chmodSync(launcherPath, 0o755);
    launcherEnv = {
      PATH: process.env.PATH,
      ASAN_OPTIONS: process.env.ASAN_OPTIONS || '',
      UBSAN_OPTIONS: process.env.UBSAN_OPTIONS || '',
      VELLICORE_SYSTEMD_UNIT_DIR: units,
      VELLICORE_SYSTEMCTL: systemctl,
      VELLICORE_COMMON_APPDATA: '/var/lib/vellicore test',
      VELLICORE_LAUNCHER_CONFIG: tree.privateFile('launcher.conf', 'request_cipher_key=TestKey-13chr\n'),
      VELLICORE_RUNTIME_DIR: tree.folder('run', 0o700),
      VELLICORE_CONFIG_DIR: tree.folder('config', 0o700),
    };
  });
  after(() => tree && tree.cleanup());

  const unitPath = () => path.join(units, 'vellicore-launcher.service');
  const recordedCalls = () => (fs.existsSync(calls) ? fs.readFileSync(calls, 'utf8').trim().split('\n') : []);
  const launcher = (argument) => run(launcherPath, [argument], { env: launcherEnv });

  it('-i writes a unit systemd accepts, then enables and starts it', async () => {
    const result = await launcher('-i');
    assert.strictEqual(result.code, 0, result.stderr);
    const unit = fs.readFileSync(unitPath(), 'utf8');
    assert.match(unit, /^ExecStart="\//m, 'the absolute path, quoted');
    assert.strictEqual(fs.statSync(unitPath()).mode & 0o777, 0o644);
    const verify = await run('systemd-analyze', ['verify', unitPath()]);
    assert.strictEqual(verify.code, 0, `systemd-analyze verify:\n${verify.stdout}${verify.stderr}\n${unit}`);
    assert.strictEqual(verify.stderr.trim(), '', unit);
    assert.deepStrictEqual(recordedCalls(), [
      'daemon-reload',
      'enable vellicore-launcher.service',
      'start vellicore-launcher.service',
    ]);
  });

  it('-s starts, -u stops and removes the unit', async () => {
    fs.rmSync(calls, { force: true });
    assert.strictEqual((await launcher('-s')).code, 0);
    assert.strictEqual((await launcher('-u')).code, 0);
    assert.strictEqual(fs.existsSync(unitPath()), false, 'the unit is still there');
    const made = recordedCalls();
    assert.deepStrictEqual(made.slice(0, 2), ['start vellicore-launcher.service', 'stop vellicore-launcher.service']);
  });

  it('a failing systemctl is reported in the exit code', async () => {
    const failing = { ...launcherEnv, VELLICORE_SYSTEMCTL: '/bin/false' };
    assert.strictEqual((await run(launcherPath, ['-s'], { env: failing })).code, 1);
  });

  it('an argument that only resembles a switch does nothing and ends with 1', async () => {
    fs.rmSync(calls, { force: true });
    for (const argument of ['-I', '/i', '--install', '-i ', 'i']) {
      const result = await launcher(argument);
      assert.strictEqual(result.code, 1, argument);
    }
    assert.deepStrictEqual(recordedCalls(), []);
    assert.strictEqual(fs.existsSync(unitPath()), false);
  });
});
