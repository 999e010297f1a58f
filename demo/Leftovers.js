// Ends what the roads left running: processes of `uid` that run a program of the
// given folders (clients, workers, the Updater, the player stand-in).
'use strict';
const fs = require('fs');
const path = require('path');
const { processesRunning } = require('../tests/e2e/support/processes');

function endProgramsOf(folders, uid) {
  for (const folder of folders.map((f) => fs.realpathSync(f))) {
    for (const name of fs.readdirSync(folder)) {
      for (const pid of processesRunning(path.join(folder, name), uid)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch (e) {
          // Ended on its own.
        }
      }
    }
  }
}

module.exports = { endProgramsOf };
