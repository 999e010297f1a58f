// Ends what the roads left running: processes of `uid` whose program lies in one
// of the given folders (clients, workers, the Updater, the player stand-in).
'use strict';
const fs = require('fs');
const path = require('path');

function programsRunning(folders, uid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = fs.readlinkSync(`/proc/${entry}/exe`);
      if (fs.statSync(`/proc/${entry}`).uid !== uid) continue;
      if (folders.some((folder) => path.dirname(exe) === folder || exe.startsWith(`${folder}/`))) found.push(Number(entry));
    } catch (e) {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

function endProgramsOf(folders, uid) {
  const resolved = folders.map((f) => fs.realpathSync(f));
  for (const pid of programsRunning(resolved, uid)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch (e) {
      // Ended on its own.
    }
  }
}

module.exports = { endProgramsOf, programsRunning };
