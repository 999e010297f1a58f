// The fake clients (compiled programs under the names the launcher watches): starts
// one as a given user, and reads the records they leave.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const env = require('./env');
const { sleep, within } = require('./processes');

function startFakeClient(launcher, name, { uid, lifeMs = 20000 } = {}) {
  const user = uid === undefined ? launcher.uid : uid;
  const child = spawn(path.join(env.clientsFolder(), name), [], {
    env: { ...launcher.env, VELLICORE_FAKE_CLIENT_LIFE_MS: String(lifeMs) },
    stdio: 'ignore',
    ...(user !== process.getuid() ? { uid: user, gid: user } : {}),
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    pid: child.pid,
    stop: async () => {
      child.kill('SIGTERM');
      await within(exited, 5000);
    },
  };
}

function parseRecord(file) {
  const record = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const equals = line.indexOf('=');
    if (equals > 0) record[line.slice(0, equals)] = line.slice(equals + 1);
  }
  return record;
}

// Every record of the fake client `name` in the launcher's record folder.
function records(launcher, name) {
  return fs
    .readdirSync(launcher.records)
    .filter((f) => f.startsWith(`${name}.`))
    .map((f) => ({ pid: Number(f.slice(name.length + 1)), ...parseRecord(path.join(launcher.records, f)) }));
}

// Waits until a record of `name` has `key` (and, when given, satisfies `where`).
async function waitForRecord(launcher, name, key, { timeoutMs = 10000, where = () => true } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = records(launcher, name).find((r) => key in r && where(r));
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no record of ${name} with ${key} within ${timeoutMs} ms`);
    await sleep(50);
  }
}

// "pid user name" of every process whose executable has one of the watched names,
// to tell which one a launcher took for a running client.
function runningClients(names = ['vellicore-downloader', 'vellicore-uploader', 'vlc']) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = path.basename(fs.readlinkSync(`/proc/${entry}/exe`));
      if (names.includes(exe)) found.push(`${entry} uid ${fs.statSync(`/proc/${entry}`).uid} ${exe}`);
    } catch (e) {
      // gone, or not ours to read
    }
  }
  return found.join('; ') || 'none';
}

module.exports = { startFakeClient, records, waitForRecord, runningClients };
