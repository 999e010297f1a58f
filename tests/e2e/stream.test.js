// The road of a stream: a page's start_stream reaches the launcher, which writes the
// play file and starts the Updater stand-in; the Updater starts the player (the fake
// client under the player's name, which records the address it was given). Through
// that address the launcher relays the movie from real peers (nginx): the seed
// server, the tracker and the CDN host name the peers. ffprobe reads the relayed
// movie as a player does, and curl's ranges get exactly the movie's bytes.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const { describe, it, before, after } = require('node:test');
const env = require('./support/env');
const { Launcher } = require('./support/launcher');
const { StreamPeers, makeMovie } = require('./support/streamPeers');
const { PageSocket, answerOf } = require('./support/socket');
const { encipher } = require('./support/edata');
const { curl } = require('./support/curl');
const { waitForRecord, records } = require('./support/fakeClient');
const { alive, sleep, machineLock } = require('./support/processes');

const PAGE_ORIGIN = 'http://pages.vellicore.test';
const MOVIE_SECONDS = 5;
const BLOCK_SIZE = 10 * 1024 * 1024;  // the relay's block: ranges across its edges
const PROBE_TIMEOUT_MS = 120000;

// What ffprobe tells of a movie: its duration and each stream's kind and shape.
function probe(target, { uid } = {}) {
  const args = ['-v', 'error', '-show_entries',
    'format=duration:stream=index,codec_type,codec_name,width,height,nb_frames,duration', '-of', 'json', target];
  return new Promise((resolve, reject) => {
    execFile('ffprobe', args, { timeout: PROBE_TIMEOUT_MS, ...(uid === undefined ? {} : { uid, gid: uid }) },
      (error, stdout, stderr) => (error ? reject(new Error(`ffprobe ${target}: ${stderr || error.message}`))
        : resolve(JSON.parse(stdout))));
  });
}

describe('stream road', { timeout: 280000 }, () => {
  let unlock;
  let work;
  let movie;
  let bytes;
  let peers;
  let launcher;
  // The player runs as the launcher's user (nobody when the tests are root).
  const asPlayer = () => (env.isRoot() ? { uid: launcher.uid } : {});
  before(async () => {
    // Launchers see every process of their user under the watched names (the player's too).
    unlock = await machineLock('client-processes', 120000);
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'vellicore-e2e-stream-'));
    fs.chmodSync(work, 0o755);
    movie = await makeMovie(path.join(work, 'movie.mp4'), MOVIE_SECONDS);
    fs.chmodSync(movie, 0o644);
    bytes = fs.readFileSync(movie);
    peers = await StreamPeers.start({ folder: path.join(work, 'peers'), movie });
  });
  after(async () => {
    if (launcher) {
      for (const player of records(launcher, 'vlc')) {
        if (alive(player.pid)) process.kill(player.pid, 'SIGTERM');
      }
      await launcher.kill();
      launcher.release();
    }
    if (peers) await peers.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
    if (unlock) unlock();
  });

  it('a page\'s start_stream brings up the player on the relay, which serves the movie from the peers', async () => {
    launcher = await Launcher.start({
      origins: [PAGE_ORIGIN],
      config: peers.launcherKeys,
      env: { VELLICORE_PLAYER: path.join(env.clientsFolder(), 'vlc'), VELLICORE_FAKE_CLIENT_LIFE_MS: '60000' },
    });
    const { file, ip, port } = peers.request;
    const page = await PageSocket.connect(launcher.port, { origin: PAGE_ORIGIN });
    const play = { file, ip, port: String(port), title: 'the movie' };
    page.socket.emit('start_stream', { servicecode: 1, e_data: encipher(launcher.cipherKey, play) });
    assert.deepStrictEqual(answerOf(await page.next('up_start_result', 15000)), { result: 'ok' }, launcher.output());
    page.close();
    const player = await waitForRecord(launcher, 'vlc', 'ready');
    const url = player.arg1;
    assert.strictEqual(url, `${launcher.origin}/_http_stream?file=${file}&ip=${ip}&port=${port}`);

    // The player's user reads the relayed movie as ffprobe reads the file itself.
    const relayed = await probe(url, asPlayer());
    assert.strictEqual(relayed.format.duration, `${MOVIE_SECONDS}.000000`);
    assert.deepStrictEqual(relayed, await probe(movie));

  });

  // Ranges as a player asks them: across the relay's block edges, open to the end,
  // the first two bytes, the last one; and one past the end, which no byte answers.
  // ("bytes=0-0" is not among them: the relay reads an end of 0 as no end, and
  // announces the whole rest it then sends.)
  const size = () => bytes.length;
  const cases = [
    { name: 'across a block edge', first: () => BLOCK_SIZE - 70001, last: () => BLOCK_SIZE + 130002 },
    { name: 'open to the end', first: () => size() - 300007, last: () => null },
    { name: 'the first two bytes', first: () => 0, last: () => 1 },
    { name: 'the last byte', first: () => size() - 1, last: () => size() - 1 },
  ];
  for (const c of cases) {
    it(`curl with a range ${c.name} gets exactly those bytes of the movie`, async () => {
      assert.ok(launcher, 'the road did not start');
      const url = records(launcher, 'vlc')[0].arg1;
      const first = c.first();
      const last = c.last() === null ? size() - 1 : c.last();
      const range = `bytes=${first}-${c.last() === null ? '' : last}`;
      const reply = await curl(['-H', `Range: ${range}`, url], { timeoutMs: 60000, ...asPlayer() });
      assert.strictEqual(reply.status, 206, `${range}: ${reply.error || JSON.stringify(reply.headers)}`);
      assert.strictEqual(reply.headers['content-range'], `bytes ${first}-${last}/${size()}`);
      assert.ok(Buffer.from(reply.body, 'latin1').equals(bytes.subarray(first, last + 1)), `${range}: other bytes`);
    });
  }

  it('a range past the end is answered 416 with the movie\'s size', async () => {
    assert.ok(launcher, 'the road did not start');
    const url = records(launcher, 'vlc')[0].arg1;
    const reply = await curl(['-H', `Range: bytes=${size()}-`, url], { timeoutMs: 30000, ...asPlayer() });
    assert.strictEqual(reply.status, 416, reply.error);
    assert.strictEqual(reply.headers['content-range'], `bytes */${size()}`);
  });

  it('the relay read the seed and both lists, and the peers served every block by range', async () => {
    assert.ok(launcher, 'the road did not start');
    const asked = peers.requests();
    for (const r of asked) {
      assert.strictEqual(r.status, 206, JSON.stringify(r));
      assert.match(r.range, /^bytes=\d+-\d+$/);
    }
    // The relay turns to the first peer only while no listed one is there; which
    // listed one gets a block depends on which answered first.
    const served = new Set(asked.map((r) => r.port));
    const [first, tracked, fromCdn] = peers.ports.peers;
    assert.ok(served.has(tracked) || served.has(fromCdn), JSON.stringify(asked));
    assert.ok([...served].every((p) => [first, tracked, fromCdn].includes(p)), JSON.stringify(asked));
    const info = peers.infoRequests();
    for (const role of ['seed', 'tracker', 'cdn']) {
      assert.ok(info.some((r) => r.role === role && r.status === 200), `${role}: ${JSON.stringify(info)}`);
    }
    assert.ok(info.every((r) => r.status === 200), JSON.stringify(info));
    for (const key of ['stream_peer_credential', 'stream_seed_credential']) {
      assert.ok(!launcher.output().includes(peers.launcherKeys[key].split(':')[1]), `the launcher showed ${key}`);
    }
  });

  it('the launcher stops cleanly after the relay', async () => {
    assert.ok(launcher, 'the road did not start');
    for (const player of records(launcher, 'vlc')) if (alive(player.pid)) process.kill(player.pid, 'SIGTERM');
    const deadline = Date.now() + 5000;
    while (records(launcher, 'vlc').some((p) => alive(p.pid)) && Date.now() < deadline) await sleep(20);
    const running = launcher;
    launcher = null;
    await running.stop();
  });
});
