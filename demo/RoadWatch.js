// Watches the three roads on disk: how far each has come, and whether it has
// arrived, every file compared byte for byte with the stand-in service's copy.
'use strict';
const fs = require('fs');
const path = require('path');
const { MiB } = require('./DemoContent');

const sizeOf = (file) => {
  try {
    return fs.statSync(file).size;
  } catch (e) {
    return -1;
  }
};
const sameBytes = (a, b) => sizeOf(a) === sizeOf(b) && fs.readFileSync(a).equals(fs.readFileSync(b));
const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;

class RoadWatch {
  // service: the StandInService; downloads: the client's download folder;
  // playerReport: the file the player stand-in writes.
  constructor(service, downloads, playerReport) {
    this.service = service;
    this.playerReport = playerReport;
    this.targets = service.download.map((f) => ({
      ...f, target: path.join(downloads, ...f.path.split('/').filter(Boolean), f.name),
    }));
    this.results = {};
  }

  // { download, upload, stream }: { done, total, state, text } for the page.
  progress() {
    return { download: this.downloadProgress(), upload: this.uploadProgress(), stream: this.streamProgress() };
  }

  downloadProgress() {
    const total = this.targets.reduce((sum, f) => sum + f.size, 0);
    const done = this.targets.reduce((sum, f) => sum + Math.max(0, Math.min(f.size, sizeOf(f.target))), 0);
    if (!this.results.download && done === total) {
      // Whole by size: compared once, and a file that differs fails the road.
      const files = this.targets.map((f) => ({ name: f.target, size: sizeOf(f.target), same: sameBytes(f.target, f.source) }));
      this.results.download = { files, failed: !files.every((f) => f.same) };
    }
    return this.figure('download', done, total, `${mib(done)} of ${mib(total)} on disk`);
  }

  uploadProgress() {
    const files = this.service.upload;
    const total = files.reduce((sum, f) => sum + f.size, 0);
    const root = this.service.ftp.root;
    const names = fs.readdirSync(root);
    const landed = (f) => Math.max(sizeOf(path.join(root, f.key)),
      ...names.filter((n) => n.startsWith('_tmp_') && n.endsWith(f.key)).map((n) => sizeOf(path.join(root, n))));
    const done = files.reduce((sum, f) => sum + Math.max(0, Math.min(f.size, landed(f))), 0);
    // Stored under their final names once renamed, so whole: compared once.
    if (!this.results.upload && files.every((f) => sizeOf(path.join(root, f.key)) === f.size)) {
      const stored = files.map((f) => ({ name: f.key, from: f.local, size: f.size,
        same: sameBytes(path.join(root, f.key), f.local) }));
      this.results.upload = { stored, held: this.service.stored(), failed: !stored.every((f) => f.same) };
    }
    return this.figure('upload', done, total, `${mib(done)} of ${mib(total)} stored`);
  }

  streamProgress() {
    const total = sizeOf(this.service.movie);
    const done = Math.max(0, sizeOf(`${this.playerReport}.movie`));
    if (!this.results.stream && fs.existsSync(this.playerReport)) {
      const probe = JSON.parse(fs.readFileSync(this.playerReport, 'utf8'));
      this.results.stream = {
        url: fs.readFileSync(`${this.playerReport}.url`, 'utf8').trim(),
        duration: Number(probe.format && probe.format.duration),
        streams: (probe.streams || []).map((s) => `${s.codec_type} ${s.codec_name}`),
        size: done,
        same: sameBytes(`${this.playerReport}.movie`, this.service.movie),
      };
      this.results.stream.failed = !this.results.stream.same;
    }
    return this.figure('stream', Math.min(done, total), total, `${mib(Math.min(done, total))} of ${mib(total)} played`);
  }

  figure(road, done, total, text) {
    const arrived = this.results[road];
    return { done, total, state: arrived ? (arrived.failed ? 'failed' : 'done') : 'moving', text };
  }
}

module.exports = { RoadWatch, mib };
