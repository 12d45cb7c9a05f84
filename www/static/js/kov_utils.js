// The common utilities every page script uses: finding elements, decoding
// the texts the server escapes, setting a control's value as text, events,
// and the geometry of elements and the window. Also the defaults of the
// globals the page settings script assigns to, so that a page without a
// setting still finds them. Classic script; defines globals only.
(function (global) {
  'use strict';

  // A global the page settings script may already have set keeps its value.
  function defineDefault(name, value) {
    if (typeof global[name] === 'undefined') global[name] = value;
  }
  defineDefault('CURLBase', '');
  defineDefault('I18nEnabled', false);
  defineDefault('kovFnvAccess', {});
  defineDefault('BkgAdditionalFields', []);
  defineDefault('KovPlnFilterFields_RES', []);
  defineDefault('KovPlnFilterFields_JOB', []);
  defineDefault('KovSelectionOperatorsArr', []);

  // The element of that id (else the first of that name); an element or
  // object handed in comes back as it is; null when there is none.
  function rGetObj(idOrObj) {
    if (idOrObj === null || typeof idOrObj === 'undefined') return null;
    if (typeof idOrObj !== 'string') return idOrObj;
    const byId = document.getElementById(idOrObj);
    if (byId) return byId;
    const byName = document.getElementsByName(idOrObj);
    return byName.length > 0 ? byName[0] : null;
  }

  const NAMED_ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', zwj: '' };

  // The text of HTML-encoded text: the named references the server writes
  // (&zwj;, which the server puts inside some words, goes away) and every
  // numeric one. Unknown references stay as they are. Never parsed as HTML.
  function htmlDecode(text) {
    if (text === null || typeof text === 'undefined') return '';
    return String(text).replace(/&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z]+);/g, function (whole, ref) {
      if (ref.charAt(0) === '#') {
        const code = ref.charAt(1) === 'x' || ref.charAt(1) === 'X'
          ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
        if (code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
          return String.fromCodePoint(code);
        }
        return '\uFFFD';
      }
      const name = ref.toLowerCase();
      return Object.prototype.hasOwnProperty.call(NAMED_ENTITIES, name) ? NAMED_ENTITIES[name] : whole;
    });
  }

  // Text as HTML element text or a quoted attribute value.
  function htmlEncode(text) {
    return String(text === null || typeof text === 'undefined' ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  // The object a JSON text describes; null for an empty text. A text that is
  // not JSON raises an Error naming the problem (never evaluated as script).
  function getObjectFromJson(text) {
    if (text === null || typeof text === 'undefined' || String(text).trim() === '') return null;
    try {
      return JSON.parse(String(text));
    } catch (e) {
      throw new Error('KovaniUtils.getObjectFromJson: not JSON: ' + e.message);
    }
  }

  // The text of a percent-encoded URL parameter: each run of %XX is read as
  // UTF-8; "+" stays "+" (the server encodes a blank as %20); a malformed
  // sequence stays as it is.
  function kovUnEscape(text) {
    if (text === null || typeof text === 'undefined') return '';
    return String(text).replace(/(?:%[0-9A-Fa-f]{2})+/g, function (run) {
      try {
        return decodeURIComponent(run);
      } catch (e) {
        // Decode the valid parts one sequence at a time.
        return run.replace(/%[0-9A-Fa-f]{2}/g, function (one) {
          try { return decodeURIComponent(one); } catch (e2) { return one; }
        });
      }
    });
  }

  // The apostrophes the server wrote as "xxwowaquotexx" (to pass a text
  // through a single-quoted literal) put back.
  function recoverquote(text) {
    if (text === null || typeof text === 'undefined') return '';
    return String(text).split('xxwowaquotexx').join("'");
  }

  // Sets a control's value: a control object with setControlValue(id, text)
  // gets both; one with setValue(text) gets the text; an input, select or
  // text area gets the value (a select the id, unless it is -1); any other
  // element shows the text as text, never as HTML. `ctrl` is an id, an
  // element or a control object. False when there is no such control.
  function setControlVal(ctrl, id, text) {
    const target = typeof ctrl === 'string' ? (global[ctrl + 'IWCL'] || rGetObj(ctrl)) : ctrl;
    if (!target) return false;
    const value = text === null || typeof text === 'undefined' ? '' : String(text);
    if (typeof target.setControlValue === 'function') {
      target.setControlValue(id, value);
    } else if (typeof target.setValue === 'function') {
      target.setValue(value);
    } else if (target.tagName === 'SELECT') {
      target.value = id !== -1 && id !== '-1' && id !== null && typeof id !== 'undefined' ? String(id) : value;
    } else if (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA') {
      target.value = value;
    } else if (target.nodeType === 1) {
      target.textContent = value;
    } else {
      target.value = value;
    }
    return true;
  }

  // Events: a listener added to an element (or its id); the function that
  // takes it off again.
  function kovAddEvent(target, type, listener, options) {
    const el = rGetObj(target);
    if (!el) return function () {};
    el.addEventListener(type, listener, options || false);
    return function () { el.removeEventListener(type, listener, options || false); };
  }
  function kovRemoveEvent(target, type, listener, options) {
    const el = rGetObj(target);
    if (el) el.removeEventListener(type, listener, options || false);
  }
  // Ends an event here: no default action, no further propagation.
  function kovStopEvent(event) {
    if (!event) return false;
    event.preventDefault();
    event.stopPropagation();
    return false;
  }
  // Raises a custom event of that type with `detail` on the element.
  function kovFireEvent(target, type, detail) {
    const el = rGetObj(target);
    if (!el) return false;
    return el.dispatchEvent(new CustomEvent(type, { bubbles: true, cancelable: true, detail: detail }));
  }

  // Geometry. Sizes and positions are in CSS pixels; positions are from
  // the page's top-left corner (scrolling included).
  function getOffsetWidth(target) {
    const el = rGetObj(target);
    return el ? el.offsetWidth : 0;
  }
  function getOffsetHeight(target) {
    const el = rGetObj(target);
    return el ? el.offsetHeight : 0;
  }
  function kovGetPosition(target) {
    const el = rGetObj(target);
    if (!el) return { left: 0, top: 0 };
    const box = el.getBoundingClientRect();
    return { left: box.left + global.pageXOffset, top: box.top + global.pageYOffset };
  }
  function kovWindowSize() {
    const root = document.documentElement;
    return { width: root.clientWidth || global.innerWidth, height: root.clientHeight || global.innerHeight };
  }
  // The width of the window's client area, for a control that spans it
  // (the caller subtracts the control's left).
  function getCompWidthFromWin(/* name */) {
    return kovWindowSize().width;
  }
  // The height left in the window's client area below the control's top.
  function getCompHeightFromWin(name) {
    return Math.max(0, kovWindowSize().height - kovGetPosition(name).top);
  }

  // The id of the browser session the page belongs to.
  function getSessionID() {
    const field = document.getElementById('sesID');
    return field ? field.value : '';
  }

  global.KovaniUtils = Object.freeze({
    htmlDecode: htmlDecode,
    htmlEncode: htmlEncode,
    getObjectFromJson: getObjectFromJson
  });
  Object.assign(global, {
    rGetObj, kovUnEscape, recoverquote, setControlVal, kovAddEvent, kovRemoveEvent, kovStopEvent,
    kovFireEvent, getOffsetWidth, getOffsetHeight, kovGetPosition, kovWindowSize,
    getCompWidthFromWin, getCompHeightFromWin, getSessionID
  });
})(window);
