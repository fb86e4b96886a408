// @ts-check
// The page bridge: defines window.__VELKIN_INTERNALS__ (invoke,
// transformCallback, unregisterCallback) before the page's own scripts run.
// The native side (core/bridge.cpp) embeds this file and calls the function
// with its options; replies and events come back through
// window.__VELKIN_IPC__.reply(id, ok, value) and .event(handler, envelope).

/**
 * @typedef {object} PageBridgeOptions
 * @property {'script-message' | 'http-relay'} transport
 *   script messages in the desktop window; fetch and server-sent events in the test bridge
 * @property {boolean} globalApi also define window.__VELKIN__
 * @property {string} preparedPath where the window serves its prepared replies
 * @property {string[]} prepared commands whose first reply the window prepared (script messages only)
 */

/** @typedef {{ ok: boolean, value: unknown }} PreparedAnswer */

/** @param {PageBridgeOptions} options */
function velkinPageBridge(options) {
  'use strict';
  if (window.__VELKIN_INTERNALS__) return;

  /** @type {Map<number, { resolve: (value: unknown) => void, reject: (reason: unknown) => void }>} */
  const pending = new Map();
  /** @type {Map<number, { callback: (envelope: unknown) => void, once: boolean }>} */
  const callbacks = new Map();
  let nextCall = 1;
  let nextCallback = 1;

  const send = options.transport === 'script-message' ? scriptMessageSend() : httpRelaySend();

  // Replies the window worked out before the page asked, fetched while the
  // page's own scripts load; `taken` tells the window that one has been used.
  /** @type {Map<string, Promise<PreparedAnswer | null>>} */
  const prepared = new Map();
  if (options.transport === 'script-message') {
    for (const cmd of options.prepared) prepared.set(cmd, fetchPrepared(cmd));
  }

  /** @returns {WebKitMessageHandlers} */
  function messageHandlers() {
    const webkit = window.webkit;
    if (!webkit) throw new Error('no script message handlers in this window');
    return webkit.messageHandlers;
  }

  function scriptMessageSend() {
    const channel = messageHandlers().velkin;
    /** @param {number} id @param {string} cmd @param {unknown} args */
    return function (id, cmd, args) {
      channel.postMessage(JSON.stringify({ id: id, cmd: cmd, args: args }));
    };
  }

  // Replies come back as the POST's answer; events over one EventSource per
  // page, tied to the page's calls by a session id.
  function httpRelaySend() {
    const session = crypto.randomUUID();
    const events = new EventSource('/__velkin/events?session=' + encodeURIComponent(session));
    events.onmessage = function (message) {
      const data = JSON.parse(message.data);
      deliver(data.handler, data.envelope);
    };
    window.addEventListener('pagehide', function () {
      events.close();
    });
    /** @param {number} id @param {string} cmd @param {unknown} args */
    return function (id, cmd, args) {
      const body = JSON.stringify({ cmd: cmd, args: args });
      fetch('/__velkin/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Velkin-Session': session },
        body: body,
      })
        .then(function (response) {
          return response.json();
        })
        .then(
          function (answer) {
            reply(id, answer.ok, answer.ok ? answer.value : answer.error);
          },
          function (error) {
            // No answer came back (the page leaving, the relay gone): the
            // command may have run, so this is no refusal. Named for callers to
            // tell (ANSWER_LOST in api/bridge.ts).
            const lost = new Error(String(error));
            lost.name = 'AnswerLost';
            reply(id, false, lost);
          },
        );
    };
  }

  // A reply's JSON comes deflated: the start-up snapshot crosses from the
  // window in far fewer pieces (each costs the page's thread), and without a
  // way to inflate it the call is simply made. The inflated bytes are read by
  // hand and decoded once: in WebKit that is several times faster than
  // letting a Response gather and parse the stream.
  /** @param {ReadableStream<Uint8Array>} body @returns {Promise<string>} */
  function inflatedText(body) {
    // The DOM types let a decompression stream take any buffer but a byte stream feed only bytes.
    const inflate = /** @type {TransformStream<Uint8Array, Uint8Array>} */ (
      /** @type {unknown} */ (new DecompressionStream('deflate'))
    );
    const reader = body.pipeThrough(inflate).getReader();
    /** @type {Uint8Array[]} */
    const parts = [];
    let size = 0;
    /** @returns {Promise<string>} */
    function next() {
      return reader.read().then(function (step) {
        if (!step.done) {
          parts.push(step.value);
          size += step.value.byteLength;
          return next();
        }
        let bytes = parts[0] || new Uint8Array(0);
        if (parts.length > 1) {
          bytes = new Uint8Array(size);
          let at = 0;
          for (const part of parts) {
            bytes.set(part, at);
            at += part.byteLength;
          }
        }
        return new TextDecoder().decode(bytes);
      });
    }
    return next();
  }

  /** @param {string} cmd @returns {Promise<PreparedAnswer | null>} */
  function fetchPrepared(cmd) {
    /** @param {Response} response @returns {Promise<PreparedAnswer> | null} */
    function answerOf(response) {
      if (response.status === 200 && response.body) {
        return inflatedText(response.body).then(function (text) {
          return { ok: true, value: JSON.parse(text) };
        });
      }
      if (response.status === 422) {
        return response.text().then(function (text) {
          return { ok: false, value: text };
        });
      }
      return null;
    }
    return fetch(options.preparedPath + encodeURIComponent(cmd))
      .then(answerOf)
      .catch(function () {
        return null;
      });
  }

  /** @param {string} cmd */
  function taken(cmd) {
    messageHandlers().velkinPrepared.postMessage(cmd);
  }

  /** @param {number} id @param {boolean} ok @param {unknown} value */
  function reply(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  /** @param {number} handler @param {unknown} envelope */
  function deliver(handler, envelope) {
    const entry = callbacks.get(handler);
    if (!entry) return;
    if (entry.once) callbacks.delete(handler);
    entry.callback(envelope);
  }

  /** @param {(envelope: unknown) => void} callback @param {boolean} [once] */
  function transformCallback(callback, once) {
    const id = nextCallback++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }

  /** @param {number} id */
  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  /** @param {string} cmd @param {Record<string, unknown>} [args] @returns {Promise<unknown>} */
  function invoke(cmd, args) {
    const early = prepared.get(cmd);
    if (early) {
      prepared.delete(cmd);
      return early.then(function (answer) {
        if (!answer) return call(cmd, args);
        taken(cmd);
        if (answer.ok) return answer.value;
        throw answer.value;
      });
    }
    return call(cmd, args);
  }

  /** @param {string} cmd @param {Record<string, unknown>} [args] @returns {Promise<unknown>} */
  function call(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        send(id, cmd, args === undefined ? {} : args);
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }

  Object.defineProperty(window, '__VELKIN_IPC__', {
    value: Object.freeze({ reply: reply, event: deliver }),
  });
  Object.defineProperty(window, '__VELKIN_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback, unregisterCallback: unregisterCallback }),
  });
  if (options.globalApi) {
    Object.defineProperty(window, '__VELKIN__', {
      value: Object.freeze({ invoke: invoke }),
    });
  }
}
