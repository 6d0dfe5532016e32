// Generic loader of the remote panel's renderer module: defines the global
// factory createRcRenderer(options) that instantiates rc_renderer.wasm and
// resolves to an object with its exports and views of its memory.
// Options: locateFile(name) → URL of a module file; wasmBinary (bytes) to
// instantiate without fetching.
(function (root) {
  'use strict';
  function wrap(instance) {
    var exports = instance.exports;
    var memory = exports.memory;
    var module = {
      asm: exports,
      memory: memory,
      get HEAPU8() {
        return new Uint8Array(memory.buffer);
      },
      get HEAPU16() {
        return new Uint16Array(memory.buffer);
      },
    };
    Object.keys(exports).forEach(function (name) {
      if (typeof exports[name] === 'function') module['_' + name] = exports[name];
    });
    if (exports.__wasm_call_ctors) exports.__wasm_call_ctors();
    return module;
  }
  function createRcRenderer(options) {
    var opts = options || {};
    if (opts.wasmBinary) {
      return WebAssembly.instantiate(opts.wasmBinary, {}).then(function (r) {
        return wrap(r.instance);
      });
    }
    var url = opts.locateFile ? opts.locateFile('rc_renderer.wasm') : 'rc_renderer.wasm';
    return fetch(url, { cache: 'no-store' })
      .then(function (response) {
        if (!response.ok) throw new Error('Failed to fetch ' + url + ': ' + response.status);
        return response.arrayBuffer();
      })
      .then(function (bytes) {
        return WebAssembly.instantiate(bytes, {});
      })
      .then(function (r) {
        return wrap(r.instance);
      });
  }
  root.createRcRenderer = createRcRenderer;
})(typeof globalThis !== 'undefined' ? globalThis : this);
