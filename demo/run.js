// The demo of scripts/run: the bundled stand-in service, the demo page, and the
// launcher with every client program. With a display the page opens in the user's
// browser; without one (or with --demo) headless chromium drives the three roads
// and the results are printed. Everything it started is ended on exit.
//
// Given by scripts/run: VELLICORE_DEMO_FOLDER (emptied and filled here),
// VELLICORE_DEMO_LAUNCHER, VELLICORE_DEMO_PROGRAMS (the program folder),
// VELLICORE_DEMO_PLAYER (the player stand-in), VELLICORE_DEMO_RUN_AS (a user the
// clients run as when we are root).
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync, spawn } = require('child_process');
const { TempTree } = require('../tests/e2e/support/tree');
const { sleep, machineLock } = require('../tests/e2e/support/processes');
const { encipher, hexText } = require('../tests/e2e/support/edata');
const { StandInService } = require('./StandInService');
const { PageServer, PAGE_ORIGINS } = require('./PageServer');
const { LauncherProcess } = require('./LauncherProcess');
const { RoadWatch } = require('./RoadWatch');
const { DOWNLOAD_BOARD, UPLOAD_BOARD } = require('./DemoContent');
const { driveRoads } = require('./HeadlessRoads');
const { endProgramsOf } = require('./Leftovers');

const say = (text) => console.log(`run: ${text}`);

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: start the demo with scripts/run`);
  return value;
}

function runAsOwner() {
  const name = process.env.VELLICORE_DEMO_RUN_AS;
  if (process.getuid() !== 0 || !name) return null;
  return { uid: Number(execFileSync('id', ['-u', name])), gid: Number(execFileSync('id', ['-g', name])) };
}

// The request a page sends for each road, enciphered with the launcher's key.
function roadsOf(service, launcherPort, password) {
  const request = (plain) => ({ servicecode: 1, e_data: encipher(service.cipherKey, plain) });
  const user = { user_id: 'demo', user_pwd: password };
  const movie = service.stream.request;
  return {
    launcherPort,
    list: [
      { id: 'download', title: 'Download', button: 'Download the demo board', event: 'start_down',
        answer: 'down_start_result',
        asked: `start_down of board ${DOWNLOAD_BOARD.number}: ${service.download.length} files`,
        request: request({ ...user, down_list: [hexText(DOWNLOAD_BOARD.number)], my_purchase_idx: ['1'] }) },
      { id: 'upload', title: 'Upload', button: 'Upload the demo folder', event: 'start_up', answer: 'up_start_result',
        asked: `start_up of board ${UPLOAD_BOARD.number}: the folder "Upload demo" (${service.upload.length} files)`,
        request: request({ ...user, up_list: UPLOAD_BOARD.number }) },
      { id: 'stream', title: 'Stream', button: 'Play the demo movie', event: 'start_stream', answer: 'up_start_result',
        asked: `start_stream of ${movie.file} from the peer ${movie.ip}:${movie.port}`,
        request: request({ file: movie.file, ip: movie.ip, port: String(movie.port) }) },
    ],
  };
}

// The clients' folders and settings: downloads land in Downloads, runs start at once.
function prepareUser(tree, service, headless) {
  tree.folder('config', 0o700);
  tree.folder('config/settings', 0o700);
  const downloads = tree.folder('Downloads');
  tree.privateFile('config/client.conf', service.clientConfig());
  tree.privateFile('config/settings/Software%5Cvellicore.json', JSON.stringify({
    rPathBasic: downloads, strDownWebDrive: tree.folder('Desktop'), showFileCheckDlg: 0, MultiDownloadCount: 5,
    rDownAutoTrnas: 1, rDownEndAutoClose: headless ? 1 : 0, rFirstStart: 1, rUpAutoTrans: 1,
    rUpEndAutoClose: headless ? 1 : 0,
  }));
  return downloads;
}

function launcherEnvironment(tree, headless) {
  const env = {
    PATH: '/usr/local/bin:/usr/bin:/bin',
    LANG: process.env.LANG || 'C.UTF-8',
    HOME: tree.root,
    VELLICORE_LAUNCHER_CONFIG: path.join(tree.root, 'launcher.conf'),
    VELLICORE_COMMON_APPDATA: tree.folder('common'),
    VELLICORE_PROGRAM_FILES: required('VELLICORE_DEMO_PROGRAMS'),
    VELLICORE_RUNTIME_DIR: tree.folder('runtime', 0o700),
    VELLICORE_CONFIG_DIR: path.join(tree.root, 'config'),
    VELLICORE_DESKTOP_DIR: path.join(tree.root, 'Desktop'),
    VELLICORE_UPDATER_LOG: path.join(tree.root, 'updater.log'),
    VELLICORE_PLAYER: required('VELLICORE_DEMO_PLAYER'),
  };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR', 'XAUTHORITY']) {
    if (process.env[name] && !headless) env[name] = process.env[name];
  }
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS']) if (process.env[name]) env[name] = process.env[name];
  if (headless) {
    env.QT_QPA_PLATFORM = 'offscreen';
    env.VELLICORE_PLAYER_REPORT = path.join(tree.folder('player', 0o755), 'report.json');
  }
  return env;
}

async function main() {
  const headless = process.argv.includes('--demo') || !(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);
  const folder = required('VELLICORE_DEMO_FOLDER');
  const programs = required('VELLICORE_DEMO_PROGRAMS');
  const player = required('VELLICORE_DEMO_PLAYER');
  const owner = runAsOwner();
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true, mode: 0o755 });
  const tree = new TempTree(owner, path.join(folder, 'user'));

  const started = [];
  let stopping = null;
  const stopAll = async () => {
    if (!stopping) {
      stopping = (async () => {
        // The clients, workers, Updater and player first, while the lock still keeps
        // other runs' requests away from them.
        endProgramsOf([programs, path.dirname(player)], owner ? owner.uid : process.getuid());
        for (const part of started.reverse()) await part().catch(() => {});
      })();
    }
    return stopping;
  };
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.on(signal, () => stopAll().then(() => process.exit(130)));
  }

  try {
    // A launcher hands a request to any client of its user that runs already: the
    // roads wait for the tests' and benchmarks' clients of this machine to end.
    const waiting = setTimeout(() => say('waiting for the clients of a test or benchmark run to end'), 1000);
    const unlock = await machineLock('client-processes', 300000).finally(() => clearTimeout(waiting));
    started.push(async () => unlock());
    say('no service is configured: starting the bundled stand-in service on loopback');
    const service = await StandInService.start({ user: tree, log: (text) => say(text) });
    started.push(() => service.stop());
    const downloads = prepareUser(tree, service, headless);
    tree.privateFile('launcher.conf', service.launcherConfig(PAGE_ORIGINS));
    const env = launcherEnvironment(tree, headless);

    say('starting the launcher (the Updater stand-in and the clients come from the program folder)');
    const launcher = await LauncherProcess.start({ program: required('VELLICORE_DEMO_LAUNCHER'), env, runAs: owner,
      logFile: path.join(folder, 'launcher.log') });
    started.push(() => launcher.stop());
    say(`the launcher listens on 127.0.0.1:${launcher.port}; its output goes to ${launcher.logFile}`);

    const watch = new RoadWatch(service, downloads, env.VELLICORE_PLAYER_REPORT || '');
    const password = `pw-${Date.now()}`;
    const pages = await PageServer.start({ roads: () => roadsOf(service, launcher.port, password),
      progress: () => watch.progress() });
    started.push(async () => pages.stop());
    say(`the demo page is on ${pages.url}`);

    if (headless) {
      const roads = roadsOf(service, launcher.port, password);
      const ok = await driveRoads({ pageUrl: pages.url, watch, roads, service, env, say });
      await stopAll();
      return ok ? 0 : 1;
    }
    await interactive(pages.url, watch);
    await stopAll();
    return 0;
  } catch (e) {
    console.error(`run: ${e.message}`);
    await stopAll();
    return 1;
  }
}

// Opens the page in the user's browser and waits for Enter or Ctrl-C, telling of
// each road as it arrives.
async function interactive(url, watch) {
  spawn('xdg-open', [url], { stdio: 'ignore', detached: true }).on('error', () => say(`open ${url} in a browser`)).unref();
  say(`opened ${url}: click the page's buttons; the client windows appear as they start`);
  say('press Enter or Ctrl-C to stop everything');
  let pressed = false;
  process.stdin.once('data', () => (pressed = true));
  process.stdin.once('end', () => (pressed = true));
  const told = new Set();
  while (!pressed) {
    const figures = watch.progress();
    for (const [road, figure] of Object.entries(figures)) {
      if (figure.state !== 'moving' && !told.has(road)) {
        told.add(road);
        say(`${road}: ${figure.state} (${figure.text})`);
      }
    }
    await sleep(500);
  }
  process.stdin.pause();
}

main().then((status) => process.exit(status));
