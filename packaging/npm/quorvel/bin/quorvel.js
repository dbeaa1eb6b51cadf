#!/usr/bin/env node
// Runs the quorvel executable for this machine, which the optional
// dependency quorvel-PLATFORM brings, with this process's arguments,
// working directory, environment and standard streams, and ends with its
// exit status.
'use strict';

const { spawnSync } = require('child_process');
const { constants } = require('os');
const path = require('path');

const { version, optionalDependencies } = require('../package.json');

function fail(message) {
  process.stderr.write(`quorvel: ${message}\n`);
  process.exit(1);
}

const platform = `${process.platform}-${process.arch}`;
const packageName = `quorvel-${platform}`;
if (!Object.prototype.hasOwnProperty.call(optionalDependencies, packageName)) {
  const known = Object.keys(optionalDependencies).map((name) => name.slice('quorvel-'.length));
  fail(`no executable for ${platform}; there are executables for ${known.join(', ')}`);
}

let binary;
try {
  const packageDir = path.dirname(require.resolve(`${packageName}/package.json`));
  binary = path.join(packageDir, 'bin', process.platform === 'win32' ? 'quorvel.exe' : 'quorvel');
} catch {
  // Either npm left optional dependencies out, or quorvel came from a
  // tarball and npm looked for the platform's package in a registry that
  // has none.
  fail(`the package ${packageName} is not installed. Installed from a registry: run npm install ` +
       'again without --omit=optional (or --no-optional). Installed from a tarball: map the ' +
       `package to its tarball in package.json, "overrides": { "${packageName}": ` +
       `"file:PATH/${packageName}-${version}.tgz" }, and run npm install again`);
}

const result = spawnSync(binary, process.argv.slice(2), { stdio: 'inherit' });
if (result.error) fail(`cannot run ${binary}: ${result.error.message}`);
if (result.signal !== null) {
  // Ended by a signal: end the same way, or as a shell reports it.
  process.kill(process.pid, result.signal);
  process.exit(128 + constants.signals[result.signal]);
}
process.exit(result.status);
