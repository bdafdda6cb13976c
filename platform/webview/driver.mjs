// The browser end of PipeWebView: turns the web-view messages a host process sends over its pipe
// into a page in headless Chromium, and sends back what the page posts and when its navigations
// finish. Each "open" gets a fresh browser context (a web view has no state of its own to share).
//
// How the page is run, as the platform web views run it:
// - The set-up's scripts are added exactly as given, in order, as scripts of their own in the
//   page's global scope: document-start scripts before any script of the page, document-end
//   scripts once the document has been parsed (ahead of the page's own DOMContentLoaded work).
// - The message channel the set-up names is provided: webkit.messageHandlers.<name>.postMessage
//   (macOS) or window.chrome.webview.postMessage (Windows). Either sends the posted value's JSON
//   text to the host.
// - LoadHTML loads the text as a new document from an address that serves it once; every other
//   request and navigation is refused and counted in `blocked`.
// - Scripts run strictly in the order they arrive. While a load is in flight the macOS flavour
//   drops them, as its web view does; the Windows flavour runs them in whatever document is
//   there, where the page's functions may not exist yet: such a script that fails is lost, as it
//   is in that web view, and counted with the dropped ones. So is a script whose document went
//   away before it ran. Every other script error, and every uncaught error in the page, is
//   recorded in `errors`.
//
// The driver talks Chrome DevTools Protocol on a session of its own for all of this, so the
// page's messages and the end of its loads reach the host in the order they happened.

const kBindingName = "__webViewPost";
const kDocumentBase = "http://editor.webview.invalid/document";

// Makes the platform's message channel exist before any set-up script runs.
function channelScript(messageHandler) {
  const send = `function (m) { var text = JSON.stringify(m); ${kBindingName}(text === undefined ? "null" : text); }`;
  if (messageHandler) {
    return `(function () {
  var handlers = {}; handlers[${JSON.stringify(messageHandler)}] = { postMessage: ${send} };
  Object.defineProperty(window, "webkit", { value: { messageHandlers: handlers } });
})();`;
  }
  return `(function () {
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, "webview", { value: { postMessage: ${send} } });
})();`;
}

// A document-end script: registered at document start, run as a global script once the
// document is parsed.
function documentEndScript(text) {
  return `document.addEventListener("DOMContentLoaded", function () { (0, eval)(${JSON.stringify(text)}); }, { once: true });`;
}

function errorText(details) {
  if (!details) return "unknown error";
  if (details.exception && details.exception.description) return details.exception.description;
  return details.text || "unknown error";
}

export class WebViewDriver {
  // browser: a Playwright Browser. send(message): writes one message to the host.
  // contextOptions: extra options for every browser context (colour scheme, screen, ...).
  constructor({ browser, send, contextOptions = {} }) {
    this.browser = browser;
    this.send = send;
    this.contextOptions = contextOptions;
    this.errors = [];   // { text, script } of scripts that threw and uncaught page errors
    this.blocked = [];  // addresses of refused requests and navigations
    this.dropped = 0;   // scripts lost while loading or after their document went away
    this.evaluated = 0; // scripts that ran
    this.posted = [];   // every text the pages posted, in order
    this.view = null;   // the open view: { id, platform, context, page, cdp, ... }
    this._chain = Promise.resolve();
    this._running = new Set();  // scripts handed over whose answers have not come yet
    this._loads = 0;
  }

  // The page of the open view (a Playwright Page), or null.
  get page() {
    return this.view ? this.view.page : null;
  }

  // A message from the host. Handled strictly in arrival order.
  handle(message) {
    this._chain = this._chain.then(() => this._handle(message)).catch((e) => {
      this.errors.push({ text: `driver: ${e && e.message ? e.message : e}`, script: message.t });
    });
  }

  // Resolves once every message handed over so far has been handled and every script run.
  async idle() {
    await this._chain;
    await Promise.all([...this._running]);
  }

  async close() {
    await this.idle();
    if (this.view) await this._close(this.view.id);
  }

  async _handle(m) {
    if (m.t === "open") return this._open(m);
    const view = this.view;
    if (!view || m.view !== view.id) {
      if (m.t === "eval") this.dropped++;
      return;
    }
    switch (m.t) {
      case "load": return this._load(view, m.html);
      case "eval": return this._eval(view, m.script);
      case "scroll": return view.cdp.send("Emulation.setScrollbarsHidden", { hidden: !m.enable });
      case "resize": return view.page.setViewportSize({ width: m.width, height: m.height });
      case "close": return this._close(m.view);
    }
  }

  async _open(m) {
    if (this.view) await this._close(this.view.id);
    if (m.devToolsEnabled) this.errors.push({ text: "driver: developer tools are never offered", script: "open" });
    const context = await this.browser.newContext({
      viewport: { width: m.width, height: m.height },
      screen: { width: 1920, height: 1080 },
      ...this.contextOptions,
      javaScriptEnabled: m.scriptsEnabled !== false,
    });
    const view = {
      id: m.view,
      platform: m.platform,
      context,
      page: null,
      cdp: null,
      documents: new Map(),  // address -> document text, served once
      replaced: new Set(),   // addresses of loads a newer load replaced
      pageContexts: new Set(),  // script contexts of the page's own documents
      loading: false,
      loader: null,          // loader id of the newest navigation, once known
      loadedLoaders: new Set(),
      latestUrl: null,
    };
    await context.route("**/*", (route) => {
      const url = route.request().url();
      const html = view.documents.get(url);
      if (html !== undefined) {
        view.documents.delete(url);
        return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: html });
      }
      // A replaced load's request may still come in: it is cancelled, not refused.
      if (!view.replaced.has(url)) this.blocked.push(url);
      return route.abort();
    });
    const page = await context.newPage();
    context.on("page", (popup) => {
      if (popup !== page) {
        this.blocked.push(`window: ${popup.url()}`);
        popup.close().catch(() => {});
      }
    });
    const cdp = await context.newCDPSession(page);
    view.page = page;
    view.cdp = cdp;
    cdp.on("Runtime.bindingCalled", (e) => {
      if (e.name !== kBindingName || this.view !== view) return;
      this.posted.push(e.payload);
      this.send({ t: "msg", view: view.id, text: e.payload });
    });
    cdp.on("Runtime.executionContextCreated", (e) => {
      const aux = e.context.auxData || {};
      if (aux.isDefault && aux.frameId === view.frameId) view.pageContexts.add(e.context.id);
    });
    cdp.on("Runtime.exceptionThrown", (e) => {
      if (this.view !== view || !view.pageContexts.has(e.exceptionDetails.executionContextId)) return;
      this.errors.push({ text: errorText(e.exceptionDetails), script: null });
    });
    cdp.on("Page.lifecycleEvent", (e) => {
      if (e.name !== "load" || e.frameId !== view.frameId) return;
      view.loadedLoaders.add(e.loaderId);
      this._checkLoaded(view);
    });
    const tree = await cdp.send("Page.getFrameTree");
    view.frameId = tree.frameTree.frame.id;
    await cdp.send("Runtime.enable");
    await cdp.send("Page.enable");
    await cdp.send("Page.setLifecycleEventsEnabled", { enabled: true });
    await cdp.send("Runtime.addBinding", { name: kBindingName });
    await cdp.send("Page.addScriptToEvaluateOnNewDocument", { source: channelScript(m.messageHandler) });
    for (const s of m.scripts) {
      const source = s.time === "end" ? documentEndScript(s.text) : s.text;
      await cdp.send("Page.addScriptToEvaluateOnNewDocument", { source });
    }
    this.view = view;
  }

  // The newest navigation's load event has fired: the load is over, and the host hears that
  // the navigation finished.
  _checkLoaded(view) {
    if (!view.loading || view.loader === null || !view.loadedLoaders.has(view.loader)) return;
    view.loading = false;
    view.loadedLoaders.clear();
    this.send({ t: "nav", view: view.id, ok: true });
  }

  // Starts the navigation without waiting for it: what arrives meanwhile sees the load in flight,
  // and a newer load replaces this one.
  async _load(view, html) {
    const url = `${kDocumentBase}?load=${++this._loads}`;
    for (const old of view.documents.keys()) view.replaced.add(old);
    view.documents.clear();
    view.documents.set(url, html);
    view.loading = true;
    view.loader = null;
    view.latestUrl = url;
    view.cdp.send("Page.navigate", { url }).then((r) => {
      if (view.latestUrl !== url) return;  // replaced by a newer load
      if (r.errorText) {
        view.loading = false;
        this.send({ t: "nav", view: view.id, ok: false });
        return;
      }
      view.loader = r.loaderId;
      this._checkLoaded(view);
    }, () => {});
  }

  // Hands the script over without waiting for its answer: the page runs scripts in the order
  // they are sent, as a web view does, and the next one need not wait for this one.
  _eval(view, script) {
    if (view.loading && view.platform === "macOS") {
      this.dropped++;
      return;
    }
    const whileLoading = view.loading;
    const done = view.cdp.send("Runtime.evaluate", { expression: script }).then((r) => {
      if (r.exceptionDetails && whileLoading) {
        this.dropped++;
        return;
      }
      this.evaluated++;
      if (r.exceptionDetails) this.errors.push({ text: errorText(r.exceptionDetails), script: script.slice(0, 200) });
    }, () => {
      // The document, or the whole view, went away.
      this.dropped++;
    });
    this._running.add(done);
    done.finally(() => this._running.delete(done));
  }


  async _close(id) {
    const view = this.view;
    if (!view || view.id !== id) return;
    this.view = null;
    await view.context.close().catch(() => {});
  }
}
