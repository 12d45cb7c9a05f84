// The page core: posting the page on behalf of a control, the controls'
// browser objects, required-field checks, call-backs, the lock overlay that
// keeps the user from acting twice while the server works, messages, and
// the order of start-up. The page the server writes has one form
// (id SUBMITFORM) with the hidden fields kovAction, kovActionParam,
// kovTrackID and sesID, and ends with the init block, which runs on load.
(function (global) {
  'use strict';

  const FORM_ID = 'SUBMITFORM';
  const PAGE_FIELDS = ['kovAction', 'kovActionParam', 'kovTrackID', 'sesID'];
  const LOCK_ID = 'kovLockOverlay';
  const MESSAGE_ID = 'kovMessage';

  // A layer of its own in the page (made once, hidden until shown).
  function pageLayer(id, role, css) {
    const layer = document.createElement('div');
    layer.id = id;
    layer.setAttribute(role[0], role[1]);
    layer.style.cssText = css;
    document.body.appendChild(layer);
    return layer;
  }

  function pageForm() {
    return document.getElementById(FORM_ID);
  }

  function text(value) {
    return value === null || typeof value === 'undefined' ? '' : String(value);
  }

  // ---- the lock overlay --------------------------------------------------
  // A transparent layer over the whole page while a post or a call-back is
  // under way; clicks and keys on the page do nothing meanwhile.
  function lockElement() {
    let overlay = document.getElementById(LOCK_ID);
    if (!overlay) {
      overlay = pageLayer(LOCK_ID, ['aria-busy', 'true'],
        'position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483000;' +
        'cursor:wait;background:rgba(255,255,255,0.25);display:none');
    }
    return overlay;
  }
  function kovLockPage() {
    lockElement().style.display = 'block';
  }
  function kovUnlockPage() {
    const overlay = document.getElementById(LOCK_ID);
    if (overlay) overlay.style.display = 'none';
  }
  function kovPageLocked() {
    const overlay = document.getElementById(LOCK_ID);
    return !!overlay && overlay.style.display !== 'none';
  }

  // ---- messages ----------------------------------------------------------
  // A message box in the page: each message a paragraph of text (never
  // read as HTML), closed with its OK button; `focusAfter` (an element or
  // its id) gets the focus once it is closed.
  function showMessage(message, focusAfter) {
    let box = document.getElementById(MESSAGE_ID);
    if (!box) {
      box = pageLayer(MESSAGE_ID, ['role', 'alertdialog'],
        'position:fixed;left:50%;top:20%;transform:translateX(-50%);z-index:2147483600;' +
        'min-width:16em;max-width:80%;padding:1em;background:#fff;border:1px solid #557;' +
        'box-shadow:0 2px 8px rgba(0,0,0,0.3);font:13px sans-serif;white-space:pre-wrap');
      const texts = document.createElement('div');
      texts.className = 'kovMessageTexts';
      const ok = document.createElement('button');
      ok.type = 'button';
      ok.className = 'kovMessageOk';
      ok.textContent = typeof global.dictionaryGet === 'function' ? global.dictionaryGet('OK', 'OK') : 'OK';
      ok.addEventListener('click', kovHideMessage);
      box.appendChild(texts);
      box.appendChild(ok);
    }
    const paragraph = document.createElement('p');
    paragraph.textContent = text(message);
    box.querySelector('.kovMessageTexts').appendChild(paragraph);
    box.style.display = 'block';
    if (focusAfter) box.kovFocusAfter = focusAfter;
    box.querySelector('.kovMessageOk').focus();
  }
  function kovHideMessage() {
    const box = document.getElementById(MESSAGE_ID);
    if (!box) return;
    const next = box.kovFocusAfter ? rGetObj(box.kovFocusAfter) : null;
    box.remove();
    if (next && typeof next.focus === 'function') next.focus();
  }

  // ---- control objects ---------------------------------------------------
  // The browser object of a control or region, global as its HTML name
  // followed by "IWCL": its element, its value, showing and hiding it.
  class KovControl {
    constructor(name) {
      this.name = name;
      this.txtFieldID = '';
    }
    get element() {
      return document.getElementById(this.name);
    }
    get value() {
      const el = this.element;
      if (!el) return '';
      if (el.type === 'checkbox') return el.checked ? 'on' : '';
      return 'value' in el ? el.value : el.textContent;
    }
    set value(v) {
      setControlVal(this.element, -1, v);
    }
    IWSetVisible(visible) {
      const el = this.element;
      if (!el) return;
      el.style.visibility = visible ? 'visible' : 'hidden';
      el.style.display = visible ? '' : 'none';
    }
    IWIsVisible() {
      const el = this.element;
      return !!el && el.style.display !== 'none' && el.style.visibility !== 'hidden';
    }
    IWSetEnabled(enabled) {
      const el = this.element;
      if (el && 'disabled' in el) el.disabled = !enabled;
    }
    // Shows a dialog region and puts the focus on its text field (or its
    // first field).
    IWShowDialog() {
      this.IWSetVisible(true);
      const el = this.element;
      if (!el) return;
      const field = (this.txtFieldID && document.getElementById(this.txtFieldID)) ||
        el.querySelector('input:not([type=hidden]),select,textarea,button');
      if (field) field.focus();
    }
  }

  // The control object of that HTML name, made when first asked for.
  function kovControl(name) {
    const key = name + 'IWCL';
    if (!(global[key] instanceof KovControl)) global[key] = new KovControl(name);
    return global[key];
  }

  // Every element of the form with an id (the controls and regions) gets
  // its object, unless a script made one under that name already.
  function makeControlObjects() {
    const form = pageForm();
    if (!form) return;
    form.querySelectorAll('[id]').forEach(function (el) {
      if (PAGE_FIELDS.indexOf(el.id) >= 0) return;
      if (typeof global[el.id + 'IWCL'] === 'undefined') kovControl(el.id);
    });
  }

  // ---- required fields ---------------------------------------------------
  const validations = [];

  // Registers a check run before a post that asks for it: `fails` returns
  // true when the field is not filled in as required; then `message` is
  // shown and the page is not posted.
  function kovAddValidation(name, fails, message) {
    validations.push({ name: text(name), fails: fails, message: text(message) });
  }
  // The common case: a field that must not be empty (a list: must have an
  // entry other than "-1", the no-selection entry).
  function kovAddRequired(name, message) {
    kovAddValidation(name, function () {
      const value = kovControl(name).value.trim();
      return value === '' || value === '-1';
    }, message);
  }
  // True when every check passes; else the first failure's message is
  // shown (its field gets the focus when it is closed), and false.
  function kovValidate() {
    for (let i = 0; i < validations.length; ++i) {
      const check = validations[i];
      if (!check.fails()) continue;
      showMessage(check.message, check.name);
      return false;
    }
    return true;
  }

  // ---- posting the page --------------------------------------------------
  const beforeSubmit = [];
  // A function run before every post, so that a control can write its
  // state into its field first.
  function kovAddBeforeSubmit(fn) {
    beforeSubmit.push(fn);
  }

  // Posts the page with the control `name` acting and `param` as its
  // parameter; with `validate` the required fields are checked first, with
  // a `confirm` text the user is asked first. While a post is under way a
  // second one is not made. Always false, so a link does not navigate.
  function SubmitClickConfirm(name, param, validate, confirmText) {
    const form = pageForm();
    if (!form) throw new Error('SubmitClickConfirm: the page has no form ' + FORM_ID);
    if (kovPageLocked()) return false;
    if (validate && !kovValidate()) return false;
    if (text(confirmText) !== '' && !global.confirm(text(confirmText))) return false;
    beforeSubmit.forEach(function (fn) { fn(name, param); });
    form.elements.kovAction.value = text(name);
    form.elements.kovActionParam.value = text(param);
    kovLockPage();
    form.submit();
    return false;
  }
  // A post the browser makes by itself (Enter in a form's only text field)
  // is held to the same rule: refused while a post or a call-back is under
  // way, else made behind the lock. Listened for on the document, after the
  // form's own listeners, so a post one of them cancelled locks nothing.
  document.addEventListener('submit', function (event) {
    if (event.target !== pageForm() || event.defaultPrevented) return;
    if (kovPageLocked()) {
      event.preventDefault();
      return;
    }
    kovLockPage();
  });

  // Posts the page on behalf of a control without checks or questions.
  function kovDoSubmit(name, param) {
    return SubmitClickConfirm(name, param, false, '');
  }

  // ---- call-backs --------------------------------------------------------
  // Where call-backs go: the page settings' KovCallBackURL (the server's
  // pages set it), else "/kovcallback" below the URL base.
  function callBackUrl() {
    if (typeof global.KovCallBackURL === 'string' && global.KovCallBackURL !== '') return global.KovCallBackURL;
    return (typeof global.CURLBase === 'string' ? global.CURLBase : '') + '/kovcallback';
  }

  // Asks the control `name` on the server, without posting the page, and
  // runs the statements it answers. The control goes as "kovControl" (its
  // HTML name), with "kovTrackID" and "sesID"; `params` are further fields.
  // The page is locked meanwhile unless options.lock is false. Resolves true when
  // the answer ran, false when it failed (the failure is shown).
  function kovCallBack(name, params, options) {
    const o = Object.assign({ lock: true }, options);
    const fields = Object.assign({}, params || {});
    fields.kovControl = text(name);
    const form = pageForm();
    if (form && form.elements.kovTrackID) fields.kovTrackID = form.elements.kovTrackID.value;
    if (o.lock) kovLockPage();
    const unlock = function () {
      if (o.lock) kovUnlockPage();
    };
    return global.KovXhr.request({ url: callBackUrl(), method: 'POST', fields: fields, as: 'text' })
      .then(function (script) {
        // Unlocked first: the answer may post the page (kovDoSubmit), which
        // a locked page refuses. The answer is the server's own script.
        unlock();
        Function(script)();
        return true;
      })
      .catch(function (error) {
        unlock();
        if (error instanceof global.KovXhr.SessionTimedOut) return false;
        // The request helper shows its own failures; a failure of the
        // answer's script is shown here and logged for the developer.
        if (!error.kovShown) {
          console.error(error);
          showMessage(error.message);
        }
        return false;
      });
  }

  // ---- start-up ----------------------------------------------------------
  // The core sets itself up when the document is read (before the init
  // block, which runs on load); what is handed to kovAfterInit runs after
  // the init block.
  const afterInit = [];
  let initDone = false;
  function kovAfterInit(fn) {
    if (initDone) fn(); else afterInit.push(fn);
  }
  function kovInitDone() {
    return initDone;
  }
  document.addEventListener('DOMContentLoaded', function () {
    makeControlObjects();
    // Registered now, after the init block's own listener: runs after it.
    global.addEventListener('load', function () {
      initDone = true;
      document.documentElement.setAttribute('data-kov-init', 'done');
      afterInit.splice(0).forEach(function (fn) { fn(); });
    });
  });
  // A page shown again from the browser's history is usable again.
  global.addEventListener('pageshow', function (event) {
    if (event.persisted) kovUnlockPage();
  });

  Object.assign(global, {
    KovControl, kovControl, SubmitClickConfirm, kovDoSubmit, kovAddValidation, kovAddRequired,
    kovValidate, kovAddBeforeSubmit, kovCallBack, kovLockPage, kovUnlockPage, kovPageLocked,
    showMessage, kovHideMessage, kovAfterInit, kovInitDone
  });
})(window);
