// In-page dialogs: a region of the page drawn as a box with a header bar.
// The header drags the box (startDrag), which writes its place into the
// dialog's two hidden position inputs (named by the box's data-kov-pos-left
// and data-kov-pos-top) so the server reads where the user left it. A modal
// dialog lays a layer over the page below itself while it shows. The
// single-input dialog takes Enter as OK and Escape as Cancel. Also the
// small event helper the server's dialog statements use (EventManager) and
// Prototype-style bindAsEventListener, which those statements call.
(function (global) {
  'use strict';

  if (typeof Function.prototype.bindAsEventListener !== 'function') {
    Object.defineProperty(Function.prototype, 'bindAsEventListener', {
      configurable: true,
      writable: true,
      value: function (target) {
        const fn = this;
        return function (event) {
          return fn.call(typeof target === 'undefined' ? this : target, event || global.event);
        };
      }
    });
  }

  const EventManager = global.EventManager || {
    Add: function (target, type, listener) {
      return global.kovAddEvent(target, type, listener);
    },
    AddMouseWheelEvent: function (target, listener) {
      return global.kovAddEvent(target, 'wheel', listener, { passive: true });
    }
  };

  // Popups (menus, lists) that close when the user scrolls in a dialog.
  const popups = [];
  function kovAddPopup(el) {
    if (el && popups.indexOf(el) < 0) popups.push(el);
  }
  function closeAllPopups() {
    popups.forEach(function (el) { el.style.display = 'none'; });
  }

  function kovBrowserIsFirefox() {
    return /firefox/i.test(global.navigator.userAgent);
  }

  function dialogMOver() {
    document.body.style.cursor = '';
  }

  // ---- dragging ----------------------------------------------------------
  let drag = null;

  function writePosition(box) {
    ['left', 'top'].forEach(function (side) {
      const input = document.getElementById(box.getAttribute('data-kov-pos-' + side) || '');
      if (input) input.value = String(parseInt(box.style[side], 10) || 0);
    });
  }

  function onDragMove(event) {
    if (!drag) return;
    drag.box.style.left = Math.max(0, drag.left + event.clientX - drag.x) + 'px';
    drag.box.style.top = Math.max(0, drag.top + event.clientY - drag.y) + 'px';
    event.preventDefault();
  }

  function onDragEnd() {
    if (!drag) return;
    writePosition(drag.box);
    drag.box.classList.remove('kovDragging');
    drag = null;
    document.removeEventListener('mousemove', onDragMove);
    document.removeEventListener('mouseup', onDragEnd);
  }

  // Starts dragging the dialog `name` by its header.
  function startDrag(event, name) {
    const box = document.getElementById(String(name));
    if (!box || (event.button !== undefined && event.button !== 0)) return false;
    drag = {
      box: box, x: event.clientX, y: event.clientY,
      left: parseInt(box.style.left, 10) || box.offsetLeft, top: parseInt(box.style.top, 10) || box.offsetTop
    };
    box.classList.add('kovDragging');
    document.addEventListener('mousemove', onDragMove);
    document.addEventListener('mouseup', onDragEnd);
    event.preventDefault();
    return false;
  }

  // ---- showing -----------------------------------------------------------
  function modalLayer(box) {
    const id = box.id + '_modal';
    let layer = document.getElementById(id);
    if (!layer) {
      layer = document.createElement('div');
      layer.id = id;
      layer.className = 'kovModalLayer';
      const z = parseInt(box.style.zIndex, 10) || 6000;
      layer.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;display:none;background:rgba(0,0,0,0.2);z-index:' + (z - 1) + ';';
      box.parentNode.insertBefore(layer, box);
    }
    return layer;
  }

  // A modal dialog's control object also shows and hides the layer that
  // keeps the user from the page below it.
  function kovDialogSafePrepareModal(box) {
    if (!box || !box.id) return;
    const control = global.kovControl(box.id);
    if (control.kovModal) return;
    control.kovModal = true;
    const layer = modalLayer(box);
    const setVisible = control.IWSetVisible.bind(control);
    control.IWSetVisible = function (visible) {
      setVisible(visible);
      layer.style.display = visible ? 'block' : 'none';
    };
  }

  // A help link ("?") in the dialog's header that opens its help file.
  function kovDialogSetHelpFile(control, header, file) {
    const el = global.rGetObj(header);
    if (!el || !file) return;
    const link = document.createElement('a');
    link.href = '#';
    link.className = 'kovDialogHelp';
    link.textContent = '?';
    link.style.cssText = 'position:absolute;right:4px;top:5px;';
    link.title = String(file);
    link.addEventListener('click', function (event) {
      event.preventDefault();
      global.openHelpFile(String(file));
    });
    el.appendChild(link);
  }

  // Opens a help file of the portal's help folder in a window of its own.
  function openHelpFile(file) {
    if (!file) return null;
    const base = typeof global.KovHelpURL === 'string' ? global.KovHelpURL : (global.CURLBase || '') + '/Files/static/help/';
    return global.open(base + encodeURIComponent(String(file)), 'kovHelp');
  }

  // Shows the dialog (`this`, its control object) and puts the focus into
  // its text field with the text selected.
  function kovOpenDialog() {
    this.IWSetVisible(true);
    const field = this.txtFieldID ? document.getElementById(this.txtFieldID) : null;
    if (field) {
      field.focus();
      if (typeof field.select === 'function') field.select();
    }
    return false;
  }

  // Enter chooses OK (its browser script when it has one, else the post);
  // Escape closes the dialog.
  function kovKeyUpSingleInputDialog(event, okName, control, okScript) {
    const key = event.key;
    if (key === 'Enter') {
      event.preventDefault();
      if (typeof okScript === 'function') okScript();
      else global.SubmitClickConfirm(okName, '', false, '');
    } else if (key === 'Escape') {
      control.IWSetVisible(false);
    }
  }

  defineIfMissing('openHelpFile', openHelpFile);
  function defineIfMissing(name, fn) {
    if (typeof global[name] !== 'function') global[name] = fn;
  }

  Object.assign(global, {
    EventManager, kovAddPopup, closeAllPopups, kovBrowserIsFirefox, dialogMOver, startDrag,
    kovDialogSafePrepareModal, kovDialogSetHelpFile, kovOpenDialog, kovKeyUpSingleInputDialog
  });
})(window);
