// The README's main command itself, headless: scripts/run --demo on this build's
// programs brings up the stand-in service and drives the three roads through the
// demo page, and a second scripts/run meanwhile says one runs and stops.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { describe, it, after } = require('node:test');
const { sleep } = require('./support/processes');

const ROOT = path.join(__dirname, '..', '..');
const RUN_TIMEOUT_MS = 480000;

function runEnvironment(runDir) {
  const env = { ...process.env, VELLICORE_RUN_BUILD: process.env.VELLICORE_E2E_BUILD, VELLICORE_RUN_DIR: runDir,
    VELLICORE_NODE_PEERS: path.dirname(process.env.NODE_PATH) };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'VELLICORE_CLIENT_CONFIG', 'VELLICORE_CONFIG_DIR',
    'VELLICORE_LAUNCHER_CONFIG']) delete env[name];
  return env;
}

describe('scripts/run --demo', { timeout: RUN_TIMEOUT_MS + 60000 }, () => {
  const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellicore-e2e-run-'));
  after(() => fs.rmSync(runDir, { recursive: true, force: true }));

  it('drives the three roads to success and refuses a second run meanwhile', async () => {
    const env = runEnvironment(runDir);
    const child = spawn(path.join(ROOT, 'scripts', 'run'), ['--demo'], { cwd: ROOT, env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    const timer = setTimeout(() => child.kill('SIGTERM'), RUN_TIMEOUT_MS);

    while (!/the demo page is on/.test(output) && child.exitCode === null) await sleep(200);
    const second = spawnSync(path.join(ROOT, 'scripts', 'run'), ['--demo'], { cwd: ROOT, env, encoding: 'utf8',
      timeout: 120000 });
    assert.strictEqual(second.status, 1, second.stdout + second.stderr);
    assert.match(second.stderr, /scripts\/run is already running/);

    const exit = await ended;
    clearTimeout(timer);
    assert.deepStrictEqual(exit, { code: 0, signal: null }, output);
    for (const road of ['download', 'upload', 'stream']) assert.match(output, new RegExp(`^${road}: succeeded$`, 'm'), output);
    assert.match(output, /run: the three roads succeeded/);
    assert.doesNotMatch(output, /DIFFERS|DIFFERENT/);
    assert.match(output, /ffprobe: duration 5 s, streams: video mpeg4/);
    assert.strictEqual((output.match(/byte-identical/g) || []).length, 4 + 3 + 1, output);
  });
});
