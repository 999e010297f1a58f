// A folder tree for one launcher: shared data, config, runtime and record folders,
// owned by the user the launcher runs as. A new temporary folder unless a root is
// given. Removed by cleanup().
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

class TempTree {
  constructor(owner, root = null) {
    this.owner = owner;  // {uid, gid} or null for ourselves
    if (root) fs.mkdirSync(root, { recursive: true });
    this.root = root || fs.mkdtempSync(path.join(os.tmpdir(), 'vellicore-e2e-'));
    fs.chmodSync(this.root, 0o755);
    this.give(this.root);
  }

  give(p) {
    if (this.owner) fs.chownSync(p, this.owner.uid, this.owner.gid);
  }

  // A folder in the tree, owned by the tree's owner; `mode` 0o777 lets anyone in.
  folder(name, mode = 0o755) {
    const p = path.join(this.root, name);
    fs.mkdirSync(p, { recursive: true });
    fs.chmodSync(p, mode);
    this.give(p);
    return p;
  }

  // A private file of the owner (mode 0600), as configuration files must be.
  privateFile(name, text) {
    const p = path.join(this.root, name);
    fs.writeFileSync(p, text, { mode: 0o600 });
    fs.chmodSync(p, 0o600);
    this.give(p);
    return p;
  }

  // A file of the owner's, its folders made as the owner's too.
  file(name, bytes, mode = 0o644) {
    const p = path.join(this.root, name);
    const parent = path.dirname(name);
    if (parent !== '.') this.folder(parent);
    fs.writeFileSync(p, bytes, { mode });
    fs.chmodSync(p, mode);
    this.give(p);
    return p;
  }

  cleanup() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

module.exports = { TempTree };
