// curl as the pages' JSONP transport and the Updater's POST: runs it with a bound
// and splits its answer into status, headers and body.
'use strict';
const { execFile } = require('child_process');

// Resolves {status, headers, body, ms}; status 0 when no answer came (connection
// closed or refused, time-out). `uid` runs curl as that user (the tests being root),
// as a browser of that user would call.
function curl(args, { timeoutMs = 15000, uid } = {}) {
  const started = performance.now();
  const seconds = String(Math.ceil(timeoutMs / 1000));
  return new Promise((resolve) => {
    execFile(
      'curl',
      ['-sS', '-i', '--noproxy', '*', '--max-time', seconds, ...args],
      { encoding: 'latin1', timeout: timeoutMs + 5000, maxBuffer: 1 << 20, ...(uid === undefined ? {} : { uid, gid: uid }) },
      (error, stdout, stderr) => {
        const ms = performance.now() - started;
        const split = stdout.indexOf('\r\n\r\n');
        if (!stdout.startsWith('HTTP/') || split < 0) {
          resolve({ status: 0, headers: {}, body: '', ms, error: stderr || String(error) });
          return;
        }
        const lines = stdout.slice(0, split).split('\r\n');
        const headers = {};
        for (const line of lines.slice(1)) {
          const colon = line.indexOf(':');
          if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
        }
        resolve({ status: Number(lines[0].split(' ')[1]), headers, body: stdout.slice(split + 4), ms });
      },
    );
  });
}

// The JSONP call GET /?callback=..&method=..[&data=..] of a page.
function jsonp(launcher, query, extraArgs = [], timeoutMs = 15000, uid = undefined) {
  const text = Object.entries(query)
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(typeof v === 'string' ? v : JSON.stringify(v))}`)
    .join('&');
  return curl([...extraArgs, `${launcher.origin}/?${text}`], { timeoutMs, uid });
}

module.exports = { curl, jsonp };
