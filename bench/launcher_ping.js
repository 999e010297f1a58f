// The engine.io ping round trip ("2" answered by "3") of one WebSocket client, against
// the launcher and against a plain node WebSocket echo server that greets and answers
// the same way; sequential round trips, p50 and p99 of each. The echo server runs in a
// process of its own, as the launcher does, so both answers pay the same wake-ups.
// Usage: node launcher_ping.js LAUNCHER_PORT ROUND_TRIPS
//        node launcher_ping.js --echo-server   (prints its port, ends when stdin closes)
'use strict';
const { spawn } = require('child_process');
const WebSocket = require('ws');
const { reportRow } = require('./benchRow');

const [launcherPort, countText] = process.argv.slice(2);
const count = Number(countText || 20000);
const WARMUP = 1000;
const GREETING = ['0{"sid":"echo","upgrades":[],"pingInterval":25000,"pingTimeout":60000}', '40',
  '42["connected",["{\\"connect\\":\\"ok\\"}"]]'];

function echoServer() {
  return new Promise((resolve) => {
    const server = new WebSocket.Server({ host: '127.0.0.1', port: 0, perMessageDeflate: false }, () => resolve(server));
    server.on('connection', (ws) => {
      for (const text of GREETING) ws.send(text);
      ws.on('message', (data) => {
        if (String(data) === '2') ws.send('3');
      });
    });
  });
}

// Round-trip times in microseconds, after the three greeting messages.
function measure(port) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=3&transport=websocket`, { perMessageDeflate: false });
    const times = [];
    let greeted = 0;
    let sentAt = 0n;
    const timer = setTimeout(() => reject(new Error('the round trips took over 120 s')), 120000);
    const send = () => {
      sentAt = process.hrtime.bigint();
      ws.send('2');
    };
    ws.on('error', reject);
    ws.on('message', (data) => {
      if (greeted < GREETING.length) {
        if (++greeted === GREETING.length) send();
        return;
      }
      if (String(data) !== '3') return;
      times.push(Number(process.hrtime.bigint() - sentAt) / 1000);
      if (times.length < count + WARMUP) {
        send();
      } else {
        clearTimeout(timer);
        ws.close();
        resolve(times.slice(WARMUP).sort((a, b) => a - b));
      }
    });
  });
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

// Starts the echo server in a child node process and resolves with its port and process.
function echoServerProcess() {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [__filename, '--echo-server'], { stdio: ['pipe', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('the echo server did not start')), 10000);
    child.on('error', reject);
    child.stdout.once('data', (data) => {
      clearTimeout(timer);
      resolve({ port: Number(String(data).trim()), child });
    });
  });
}

if (launcherPort === '--echo-server') {
  echoServer().then((server) => {
    process.stdout.write(`${server.address().port}\n`);
    process.stdin.on('end', () => process.exit(0));
    process.stdin.resume();
  });
  return;
}

(async () => {
  const echo = await echoServerProcess();
  const ours = await measure(Number(launcherPort));
  const theirs = await measure(echo.port);
  echo.child.stdin.end();
  const row = (name, t) =>
    console.log(`  ${name.padEnd(22)} p50 ${percentile(t, 50).toFixed(1).padStart(7)} us   p99 ${percentile(t, 99).toFixed(1).padStart(7)} us`);
  console.log(`engine.io ping round trip, ${count} sequential round trips each:`);
  row('launcher', ours);
  row('node ws echo server', theirs);
  const ratio = percentile(ours, 99) / percentile(theirs, 99);
  console.log(`  p99 ratio ${ratio.toFixed(2)}x the echo server's (goal 2x or less): ${ratio <= 2 ? 'met' : 'NOT met'}`);
  reportRow({ what: 'engine.io ping round trip, p99', anchor: 'node ws echo server', higherIsBetter: false, goal: 2 },
    `${percentile(ours, 99).toFixed(1)} us`, `${percentile(theirs, 99).toFixed(1)} us`, ratio);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
