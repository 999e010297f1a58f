// First ports for launchers of tests that run at once. A launcher scans ten ports
// upward from its first port, and so does the Updater when it looks for it, so each
// test claims a slot of sixteen ports of its own (an exclusive file per slot, freed
// when the test ends or its process is gone). The slots lie below the ephemeral
// range, where no client socket of another test lands.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { alive } = require('./processes');

const FIRST = 21000;
const SLOTS = 600;
const WIDTH = 16;
const folder = path.join(os.tmpdir(), 'vellicore-e2e-port-slots');

function claimFirstPort() {
  fs.mkdirSync(folder, { recursive: true, mode: 0o1777 });
  // The umask trimmed the mode: runs of other users of this machine share the slots.
  if (fs.statSync(folder).uid === process.getuid()) fs.chmodSync(folder, 0o1777);
  const start = Math.floor(Math.random() * SLOTS);
  for (let i = 0; i < SLOTS; ++i) {
    const slot = (start + i) % SLOTS;
    const file = path.join(folder, String(slot));
    try {
      fs.writeFileSync(file, String(process.pid), { flag: 'wx' });
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
      const owner = Number(fs.readFileSync(file, 'utf8') || 0);
      if (owner && alive(owner)) continue;
      fs.rmSync(file, { force: true });
      try {
        fs.writeFileSync(file, String(process.pid), { flag: 'wx' });
      } catch (again) {
        continue;
      }
    }
    return { port: FIRST + slot * WIDTH, release: () => fs.rmSync(file, { force: true }) };
  }
  throw new Error('no free port slot');
}

module.exports = { claimFirstPort };
