// The road of a download from a page to the disk: the page's start_down reaches the
// launcher, the launcher starts the Updater stand-in, the Updater starts the real
// download client with the request, the client logs in to the web-API stand-in,
// lists the boards, and its workers fetch the files from a real vsftpd. Transfers are
// held to a rate so that a run lasts seconds: its workers can be counted, and its
// client killed mid-file.
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { describe, it, before, after, afterEach } = require('node:test');
const { Launcher } = require('./support/launcher');
const { Vsftpd } = require('./support/vsftpd');
const { WebApi } = require('./support/webApi');
const { sleep, machineLock, processesRunning } = require('./support/processes');
const { jsonp } = require('./support/curl');
const { encipher, hexText } = require('./support/edata');
const { boardRoutes, prepareDownloadUser } = require('./support/downloadBoard');

const PAGE_ORIGIN = 'http://pages.vellicore.test';
const PAGE_REFERER = ['-H', `Referer: ${PAGE_ORIGIN}/board/view.html`];
const KiB = 1024;
const MiB = 1024 * KiB;
const RATE = 2 * MiB;  // each FTP transfer's bytes a second
const MAX_WORKERS = 5;
const RUN_WAIT_MS = 90000;

// More files than workers may run at once, of odd sizes, some in folders.
const WIDE_BOARD = {
  no: '3132',
  files: [
    { no: 501, name: 'movie one.mp4', path: '/', size: 3 * MiB + 11 },
    { no: 502, name: 'notes.pdf', path: '/lecture/week 3/', size: 700 * KiB + 5 },
    ...[503, 504, 505, 506, 507].map((no, i) => ({ no, name: `part ${i}.bin`, path: '/parts/', size: 2 * MiB + 97 * i })),
  ],
};
// Files that each take seconds, so that all are on their way when the client dies.
const RESUMED_BOARD = {
  no: '3133',
  files: [601, 602, 603, 604].map((no, i) => ({ no, name: `big ${i}.bin`, path: '/big/', size: 8 * MiB + 1013 * i })),
};

const programs = () => {
  const folder = process.env.VELLICORE_E2E_PROGRAMS;
  if (!folder) throw new Error('VELLICORE_E2E_PROGRAMS is not set: run the end-to-end tests through ctest');
  return folder;
};

async function waitFor(check, ms) {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) return false;
    await sleep(50);
  }
  return true;
}

const sizeOf = (file) => (fs.existsSync(file) ? fs.statSync(file).size : -1);

// The largest number of the user's workers seen at once, sampled until stop().
function countWorkers(uid) {
  const worker = path.join(programs(), 'vellicore-process');
  let peak = 0;
  let running = true;
  const sampling = (async () => {
    while (running) {
      peak = Math.max(peak, processesRunning(worker, uid).length);
      await sleep(20);
    }
  })();
  return { stop: async () => ((running = false), await sampling, peak) };
}

// The offset of the REST before each RETR of a file (null when none), by file number.
// Sessions run at once: a REST belongs to the next RETR of its own session (pid).
function restOffsets(protocol) {
  const offsets = {};
  const rest = new Map();
  for (const [, pid, command, value] of protocol.matchAll(/\[pid (\d+)\].*"(REST|RETR) (?:store)?(\d+)"/g)) {
    if (command === 'REST') {
      rest.set(pid, Number(value));
    } else {
      (offsets[value] = offsets[value] || []).push(rest.has(pid) ? rest.get(pid) : null);
      rest.delete(pid);
    }
  }
  return offsets;
}

describe('download road', { timeout: 280000 }, () => {
  const why = Vsftpd.unavailable();
  let unlock;
  let ftp;
  let webApi;
  let launcher;
  before(async () => {
    if (why) return;
    // Launchers watch every process of their user under the client names.
    unlock = await machineLock('client-processes', 120000);
    ftp = await Vsftpd.start({ maxRate: RATE });
    webApi = await WebApi.start({});
  });
  afterEach(async () => {
    if (!launcher) return;
    // A case that failed mid-run leaves no client or worker for the next one.
    const ours = ['vellicore-downloader', 'vellicore-process'].map((name) => path.join(programs(), name));
    const left = ours.flatMap((program) => processesRunning(program, launcher.uid));
    left.forEach((pid) => process.kill(pid, 'SIGKILL'));
    await waitFor(() => ours.every((program) => processesRunning(program, launcher.uid).length === 0), 5000);
    const running = launcher;
    launcher = null;
    await running.stop();
  });
  after(async () => {
    if (launcher) await launcher.kill();
    if (webApi) await webApi.stop();
    if (ftp) await ftp.stop();
    if (unlock) unlock();
  });

  // The board's files on the server, a launcher whose client fetches them, and the
  // page's start_down of the board.
  async function startRoad(board) {
    const contents = board.files.map((f) => crypto.randomBytes(f.size));
    board.files.forEach((f, i) => ftp.put(`store${f.no}`, contents[i]));
    webApi.setRoutes(boardRoutes(board.files, ftp.port));
    launcher = await Launcher.start({
      origins: [PAGE_ORIGIN],
      clients: programs(),
      env: { VELLICORE_PROGRAM_FILES: programs(), QT_QPA_PLATFORM: 'offscreen' },
    });
    // The launcher hands a request to any client of the user it sees running.
    const others = () => processesRunning('vellicore-downloader', launcher.uid);
    assert.ok(await waitFor(() => others().length === 0, 60000), `another client of the user runs: ${others()}`);
    // A parallel count above the client's limit of five, which it lowers to five.
    const downloads = prepareDownloadUser(launcher, webApi, { multiDownloadCount: 9 });
    const targets = board.files.map((f) => path.join(downloads, ...f.path.split('/').filter(Boolean), f.name));
    await askFor(board);
    const landed = () => targets.every((t, i) => sizeOf(t) === contents[i].length && fs.readFileSync(t).equals(contents[i]));
    return { targets, contents, landed };
  }

  async function askFor(board) {
    const plain = { user_id: 'kim one', user_pwd: 'pw secret', down_list: [hexText(board.no)], my_purchase_idx: ['9'] };
    const data = { servicecode: 1, e_data: encipher(launcher.cipherKey, plain, { hex: true }) };
    const reply = await jsonp(launcher, { callback: 'cb', method: 'start_down', data }, PAGE_REFERER, 20000);
    assert.strictEqual(reply.body.trimEnd(), 'cb({"result":"ok"})', `${reply.error || ''}\n${launcher.output()}`);
  }

  const updaterLog = () => (fs.existsSync(launcher.updaterLog) ? fs.readFileSync(launcher.updaterLog, 'utf8') : '');
  const story = () => `${launcher.output()}\n${updaterLog()}\n${webApi.requestLines().join('\n')}\n${ftp.protocolLog().slice(-4000)}`;

  it('a page\'s start_down ends with the files on disk, byte for byte, five workers at most', { skip: why || false }, async () => {
    const road = await startRoad(WIDE_BOARD);
    const sampled = countWorkers(launcher.uid);
    const landed = await waitFor(road.landed, RUN_WAIT_MS);
    const peak = await sampled.stop();
    assert.ok(landed, `the files did not land\n${story()}`);
    // Seven files, a parallel count of nine asked: the client runs five at once.
    assert.strictEqual(peak, MAX_WORKERS, `at most ${peak} workers at once`);

    // The request went through both request files and was consumed.
    for (const name of ['vellicore_Download_List_From_Updater', 'vellicore_Download_List_From_Service']) {
      assert.strictEqual(fs.existsSync(path.join(launcher.commonFolder, name)), false, name);
    }
    const lines = webApi.requestLines();
    assert.ok(lines.some((l) => l.startsWith('POST /api/client/auth_login.php')), lines.join('\n'));
    assert.ok(lines.some((l) => l.startsWith(`GET /api/client/download_list.php?board_no=${WIDE_BOARD.no}&purchase_idx=9&`)));
    const protocol = ftp.protocolLog();
    for (const f of WIDE_BOARD.files) assert.match(protocol, new RegExp(`"RETR store${f.no}"`));

    // The run's end closes the client (its setting), which the Updater sees end well.
    assert.ok(await waitFor(() => /vellicore-downloader ended with exit code 0/.test(updaterLog()), 30000), updaterLog());
    assert.match(updaterLog(), /download for user kim one \(password \*+\)/);
    assert.ok(!updaterLog().includes('pw secret'));
  });

  it('after a kill -9 of the client mid-file, the same request resumes every file to its bytes', { skip: why || false }, async () => {
    const client = path.join(programs(), 'vellicore-downloader');
    const road = await startRoad(RESUMED_BOARD);
    const uid = launcher.uid;
    // Every file on its way, none done.
    const underway = () => road.targets.every((t, i) => sizeOf(t) >= 64 * KiB && sizeOf(t) < road.contents[i].length);
    assert.ok(await waitFor(underway, RUN_WAIT_MS), `not every file got under way\n${story()}`);
    const pids = processesRunning(client, uid);
    assert.strictEqual(pids.length, 1, `clients: ${pids}`);
    pids.forEach((pid) => process.kill(pid, 'SIGKILL'));
    const atKill = road.targets.map(sizeOf);
    assert.ok(await waitFor(() => processesRunning(client, uid).length === 0, 10000), 'the killed client stayed');

    // Asked again at once: the new client ends the workers the killed one left.
    const sampled = countWorkers(uid);
    await askFor(RESUMED_BOARD);
    const landed = await waitFor(road.landed, RUN_WAIT_MS);
    const peak = await sampled.stop();
    assert.ok(landed, `the files did not land after the kill\n${story()}`);
    assert.ok(peak <= MAX_WORKERS, `${peak} workers at once`);

    // Each file's second RETR starts at least where the killed run had got to.
    const offsets = restOffsets(ftp.protocolLog());
    RESUMED_BOARD.files.forEach((f, i) => {
      const rests = offsets[f.no] || [];
      assert.strictEqual(rests.length, 2, `${f.name}: RETRs after REST ${JSON.stringify(rests)}`);
      assert.ok(rests[1] >= atKill[i] && rests[1] > 0 && rests[1] < f.size,
        `${f.name}: resumed at ${rests[1]}, had ${atKill[i]} at the kill`);
    });
    assert.ok(await waitFor(() => /vellicore-downloader ended with exit code 0/.test(updaterLog()), 30000), updaterLog());
    // No worker outlives the run, neither the killed client's nor the new one's.
    const worker = path.join(programs(), 'vellicore-process');
    assert.ok(await waitFor(() => processesRunning(worker, uid).length === 0, 10000), 'workers stayed');
  });
});
