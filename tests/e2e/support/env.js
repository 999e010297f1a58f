// Where the programs under test are, as the build hands them to the tests.
'use strict';
const path = require('path');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the end-to-end tests through ctest`);
  return value;
}

module.exports = {
  launcher: () => required('VELLICORE_E2E_LAUNCHER'),
  // The folder of the Updater stand-in (the launcher's program-files folder).
  updaterFolder: () => path.dirname(required('VELLICORE_E2E_UPDATER')),
  // The folder of the fake clients, built under the names the launcher watches.
  clientsFolder: () => required('VELLICORE_E2E_CLIENTS'),
  isRoot: () => process.getuid() === 0,
  // The user the launcher runs as when the tests are root: the launcher is then not
  // root, so it starts the Updater as itself, as it does for a user at a console.
  NOBODY: 65534,
};
