// The one way the page scripts ask the server something without leaving
// the page. Every request names the browser session ("sesID", from the
// page's form); the answer is read as XML, JSON or text. A request whose
// session has timed out is sent on by the server to the time-out page: the
// helper then takes the whole window there. Other failures show a message
// (unless the caller asks for quiet) and reject the promise.
(function (global) {
  'use strict';

  // Where the server sends a request whose session has ended.
  const DEFAULT_TIMEOUT_PATH = '/Files/static/html/sesstme.html';

  // Where a timed-out session goes: the page settings' KovTimeoutURL when
  // the page has one (the server's pages set it), else the server's time-out
  // page below the URL base.
  function timeoutUrl() {
    if (typeof global.KovTimeoutURL === 'string' && global.KovTimeoutURL !== '') return global.KovTimeoutURL;
    return (typeof global.CURLBase === 'string' ? global.CURLBase : '') + DEFAULT_TIMEOUT_PATH;
  }

  function pathOf(url) {
    try {
      return new URL(url, global.location.href).pathname;
    } catch (e) {
      return '';
    }
  }

  // Raised (as the rejection) when the session had timed out.
  class KovSessionTimedOut extends Error {
    constructor() {
      super('The session has timed out');
      this.name = 'KovSessionTimedOut';
    }
  }

  function sessionId() {
    return typeof global.getSessionID === 'function' ? global.getSessionID() : '';
  }

  // True when the fields name the session already ("sesID" in any case:
  // the server reads the field without regard to case).
  function namesSession(params) {
    for (const name of params.keys()) if (name.toLowerCase() === 'sesid') return true;
    return false;
  }

  // The fields as URLSearchParams, with "sesID" added unless the fields or
  // the URL's own query name it already, so that it goes exactly once.
  function withSession(fields, urlQuery) {
    const params = new URLSearchParams();
    if (fields) {
      Object.keys(fields).forEach(function (name) {
        const value = fields[name];
        params.append(name, value === null || typeof value === 'undefined' ? '' : String(value));
      });
    }
    if (!namesSession(params) && !namesSession(new URLSearchParams(urlQuery))) {
      params.append('sesID', sessionId());
    }
    return params;
  }

  // A URL cut into the part before its query, its query (without "?") and
  // its fragment (with "#"), so fields go into the query, never after the
  // fragment.
  function splitUrl(url) {
    const hashAt = url.indexOf('#');
    const fragment = hashAt >= 0 ? url.slice(hashAt) : '';
    const rest = hashAt >= 0 ? url.slice(0, hashAt) : url;
    const queryAt = rest.indexOf('?');
    return queryAt >= 0
      ? { path: rest.slice(0, queryAt), query: rest.slice(queryAt + 1), fragment: fragment }
      : { path: rest, query: '', fragment: fragment };
  }

  function readAnswer(xhr, as) {
    if (as === 'json') {
      try {
        return JSON.parse(xhr.responseText);
      } catch (e) {
        throw new Error('The server answered no JSON: ' + e.message);
      }
    }
    if (as === 'xml') {
      let doc = xhr.responseXML;
      if (!doc) doc = new DOMParser().parseFromString(xhr.responseText, 'application/xml');
      if (!doc || !doc.documentElement || doc.getElementsByTagName('parsererror').length > 0) {
        throw new Error('The server answered no XML');
      }
      return doc;
    }
    return xhr.responseText;
  }

  // Shows the failure unless the caller asked for quiet; the error records
  // that it was shown.
  function report(options, error) {
    if (options.quiet || typeof global.showMessage !== 'function') return;
    global.showMessage(error.message);
    error.kovShown = true;
  }

  // request({url, method = 'GET', fields = {}, as = 'text' | 'xml' | 'json',
  //          timeoutMs = 0, quiet = false}) -> Promise of the answer.
  // GET sends the fields in the query, POST as a form.
  function request(options) {
    const o = Object.assign({ method: 'GET', as: 'text', timeoutMs: 0, quiet: false }, options);
    const method = String(o.method).toUpperCase();
    const parts = splitUrl(String(o.url));
    const params = withSession(o.fields, parts.query);
    let url = String(o.url);
    if (method === 'GET') {
      const query = [parts.query, params.toString()].filter(function (q) { return q !== ''; }).join('&');
      url = parts.path + (query !== '' ? '?' + query : '') + parts.fragment;
    }
    return new Promise(function (resolve, reject) {
      const xhr = new XMLHttpRequest();
      xhr.open(method, url, true);
      xhr.timeout = o.timeoutMs;
      if (o.as === 'xml') xhr.overrideMimeType('application/xml');
      xhr.onload = function () {
        if (xhr.responseURL && pathOf(xhr.responseURL) === pathOf(timeoutUrl())) {
          global.location.assign(timeoutUrl());
          reject(new KovSessionTimedOut());
          return;
        }
        if (xhr.status < 200 || xhr.status >= 300) {
          const error = new Error('The server could not answer (' + xhr.status + ' ' + xhr.statusText + ')');
          error.status = xhr.status;
          report(o, error);
          reject(error);
          return;
        }
        try {
          resolve(readAnswer(xhr, o.as));
        } catch (e) {
          report(o, e);
          reject(e);
        }
      };
      xhr.onerror = function () {
        const error = new Error('The server could not be reached');
        report(o, error);
        reject(error);
      };
      xhr.ontimeout = function () {
        const error = new Error('The server did not answer in time');
        report(o, error);
        reject(error);
      };
      if (method === 'GET') {
        xhr.send();
      } else {
        xhr.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded; charset=UTF-8');
        xhr.send(params.toString());
      }
    });
  }

  global.KovXhr = Object.freeze({
    request: request,
    timeoutUrl: timeoutUrl,
    SessionTimedOut: KovSessionTimedOut
  });
})(window);
