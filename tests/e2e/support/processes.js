// Bounded waits and process checks shared by the test helpers.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Whether a process with this id exists (another user's counts).
function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// The value of `promise`, or `fallback` when it has not settled within `ms`. The
// timer is cleared either way, so it never holds the test process open.
function within(promise, ms, fallback = null) {
  let timer;
  const expiry = new Promise((resolve) => {
    timer = setTimeout(() => resolve(fallback), ms);
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

// Holds the machine-wide lock `name` (a file naming its holder's pid; a holder that
// is gone loses it) for tests run by other ctest invocations at the same time, e.g.
// from another build folder. Resolves to a release function.
async function machineLock(name, timeoutMs = 240000) {
  const file = path.join(os.tmpdir(), `vellicore-e2e-${name}.lock`);
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      fs.writeFileSync(file, String(process.pid), { flag: 'wx' });
      return () => fs.rmSync(file, { force: true });
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
    let holder = 0;
    try {
      holder = Number(fs.readFileSync(file, 'utf8'));
    } catch (e) {
      continue;  // released meanwhile
    }
    if (holder && !alive(holder)) {
      fs.rmSync(file, { force: true });
      continue;
    }
    if (Date.now() > deadline) throw new Error(`the lock ${file} is held by ${holder}`);
    await sleep(100);
  }
}

// The ids of the processes of user `uid` that run `program`: a path, or any program
// of that file name.
function processesRunning(program, uid) {
  const found = [];
  const runs = (exe) => (path.isAbsolute(program) ? exe === program : path.basename(exe) === program);
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (runs(fs.readlinkSync(`/proc/${entry}/exe`)) && fs.statSync(`/proc/${entry}`).uid === uid) {
        found.push(Number(entry));
      }
    } catch (e) {
      // gone, or not ours to read
    }
  }
  return found;
}

module.exports = { sleep, alive, within, machineLock, processesRunning };
