/*
 * Holds the page side of the bridge as two raw-string scripts: a facade in the main world and a
 * relay in the isolated world. A call from window.mekadoShell.invoke gets the next numeric id and
 * is stored as a pending promise. It is posted as a "call" message, and the matching "reply" from
 * the relay resolves or rejects that promise by id. listen() first asks native with the
 * 'plugin:event|listen' command, and only then keeps the handler under the numeric id the answer
 * gives, or under a negative local id (-1, -2, …) when the answer is not a number. The returned
 * function removes the handler at once and sends 'plugin:event|unlisten' only on its first call.
 * Event handlers run over a copy of the handler map, so a handler that unsubscribes does not
 * disturb the loop, and a throwing handler is rethrown from a timer so the others still run.
 */
#include "framework/gtk/bridge_scripts.hpp"

namespace mekado::fw::gtk {

// Messages between the two worlds are JSON text tagged with "mekado": "call" (facade to relay), "reply"
// and "event" (relay to facade). Both sides take only messages whose source is their own window, so
// another frame cannot speak for this one. Everything the facade uses is captured before page scripts
// run, so a page that replaces JSON or postMessage later cannot redirect the bridge.
const std::string_view facade_script = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'mekadoShell')) return;
  const TAG = 'mekado';
  const post = window.postMessage.bind(window);
  const addListener = window.addEventListener.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseType = Promise;
  const MapType = Map;
  const ErrorType = Error;
  const freeze = Object.freeze;
  const pending = new MapType();
  const listeners = new MapType();
  let nextCall = 1;
  let nextLocalListener = -1;

  const invoke = (command, args) => new PromiseType((resolve, reject) => {
    const id = nextCall++;
    const text = stringify({ [TAG]: 'call', id, command: String(command), args: args === undefined ? {} : args });
    pending.set(id, { resolve, reject });
    post(text, '*');
  });

  const listen = (event, handler) => {
    if (typeof handler !== 'function') return PromiseType.reject(new TypeError('the handler must be a function'));
    const name = String(event);
    return invoke('plugin:event|listen', { event: name }).then((answer) => {
      const id = typeof answer === 'number' ? answer : nextLocalListener--;
      let handlers = listeners.get(name);
      if (!handlers) {
        handlers = new MapType();
        listeners.set(name, handlers);
      }
      handlers.set(id, handler);
      let active = true;
      return () => {
        if (!active) return PromiseType.resolve();
        active = false;
        handlers.delete(id);
        return invoke('plugin:event|unlisten', { event: name, id });
      };
    });
  };

  addListener('message', (event) => {
    if (event.source !== window || typeof event.data !== 'string') return;
    let message;
    try { message = parse(event.data); } catch (_) { return; }
    if (message === null || typeof message !== 'object') return;
    if (message[TAG] === 'reply') {
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok === true) call.resolve(message.value);
      else call.reject(new ErrorType(String(message.error)));
    } else if (message[TAG] === 'event') {
      const handlers = listeners.get(message.event);
      if (!handlers) return;
      for (const handler of [...handlers.values()]) {
        try { handler({ event: message.event, payload: message.payload }); }
        catch (error) { setTimeout(() => { throw error; }); }
      }
    }
  });

  Object.defineProperty(window, 'mekadoShell', {
    value: freeze({ invoke, listen }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
)JS";

// The relay returns at once in a frame that lacks the mekado message handler, so the facade's
// calls there get no reply. Each call becomes one request carrying command, args (an empty object
// when absent), page_url and id. A message without a numeric id is ignored. An answer that is not
// JSON becomes an error reply. The subscription count moves only after a successful listen or
// unlisten: two listens on "x" give 2, one unlisten leaves 1 and "x" still delivered, a second
// removes it. mekadoDeliver parses payloadText itself, so native passes the payload as JSON text.
const std::string_view relay_script = R"JS((() => {
  'use strict';
  const TAG = 'mekado';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mekado;
  if (!channel) return;
  const post = window.postMessage.bind(window);
  const answer = (id, ok, field, value) => post(JSON.stringify({ [TAG]: 'reply', id, ok, [field]: value }), '*');

  // Events this frame was allowed to subscribe to, with how many subscriptions each. Only these are
  // delivered: whatever reaches the facade is visible to every script of the page, so a page whose
  // subscription was refused must not see the event by other means.
  const subscribed = new Map();
  const track = (command, args, ok) => {
    if (!ok || args === null || typeof args !== 'object') return;
    const name = String(args.event);
    const count = subscribed.get(name) || 0;
    if (command === 'plugin:event|listen') subscribed.set(name, count + 1);
    else if (command === 'plugin:event|unlisten' && count > 1) subscribed.set(name, count - 1);
    else if (command === 'plugin:event|unlisten') subscribed.delete(name);
  };

  window.addEventListener('message', (event) => {
    if (event.source !== window || typeof event.data !== 'string') return;
    let message;
    try { message = JSON.parse(event.data); } catch (_) { return; }
    if (message === null || typeof message !== 'object' || message[TAG] !== 'call') return;
    const id = message.id;
    if (typeof id !== 'number') return;
    const command = String(message.command);
    // The address is this world's own location: nothing the page sends can change it.
    const args = message.args === undefined ? {} : message.args;
    const request = JSON.stringify({
      command,
      args,
      page_url: location.href,
      id,
    });
    channel.postMessage(request).then(
      (text) => {
        let value;
        try { value = JSON.parse(text); } catch (_) { return answer(id, false, 'error', 'the answer is not JSON'); }
        track(command, args, true);
        answer(id, true, 'value', value);
      },
      (error) => answer(id, false, 'error',
                        error !== null && typeof error === 'object' && 'message' in error ? String(error.message)
                                                                                         : String(error)));
  });

  globalThis.mekadoDeliver = (event, payloadText) => {
    if (!subscribed.has(event)) return;
    post(JSON.stringify({ [TAG]: 'event', event, payload: JSON.parse(payloadText) }), '*');
  };
})();
)JS";

}  // namespace mekado::fw::gtk
