// The date picker: a text field showing the date in the portal's date
// order and separator (the settings script's LocaleOrder, such as "DMY" or
// "MDY", and LocaleDateSeparator; day/month/year and "/" when the page has
// none), no leading zeros; a button that opens a month calendar; and the
// function the server hooks to the page's hidden input
// (setExecAfterSetValue), called after every change with the date as the
// portal exchanges it with the server, day/month/year joined by "/" (''
// when the date is cleared). Made by AddDatePicker; the server's statements
// put its divObj into the control's container.
(function (global) {
  'use strict';

  // The years the server takes.
  const MIN_YEAR = 1, MAX_YEAR = 9999;

  // The day, month and year of three texts of digits, or null when they
  // make no date.
  function makeDate(d, m, y) {
    if (![d, m, y].every(function (p) { return /^\d+$/.test(p); })) return null;
    const day = Number(d), month = Number(m), year = Number(y);
    if (year < MIN_YEAR || year > MAX_YEAR) return null;
    const date = new Date(2000, month - 1, day);
    date.setFullYear(year);
    if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
    return { d: day, m: month, y: year };
  }

  // The portal's order of the parts ("DMY" unless the settings give
  // another arrangement of D, M and Y) and its separator.
  function localeOrder() {
    const order = String(global.LocaleOrder || '').toUpperCase();
    return order.length === 3 && ['D', 'M', 'Y'].every(function (c) { return order.indexOf(c) >= 0; })
      ? order : 'DMY';
  }
  function localeSeparator() {
    const separator = String(global.LocaleDateSeparator || '');
    return separator && !/\d/.test(separator) ? separator : '/';
  }

  // A text of three parts in the given order joined by the separator.
  function parseIn(text, order, separator) {
    const parts = String(text || '').trim().split(separator);
    if (parts.length !== 3) return null;
    const at = function (c) { return parts[order.indexOf(c)].trim(); };
    return makeDate(at('D'), at('M'), at('Y'));
  }
  function textIn(v, order, separator) {
    if (!v) return '';
    return order.split('').map(function (c) { return String(c === 'D' ? v.d : c === 'M' ? v.m : v.y); })
      .join(separator);
  }

  // The server's form: day/month/year.
  function parseDate(text) { return parseIn(text, 'DMY', '/'); }
  function dateText(v) { return textIn(v, 'DMY', '/'); }
  // The user's form: the portal's order and separator.
  function parseShown(text) { return parseIn(text, localeOrder(), localeSeparator()); }
  function shownText(v) { return textIn(v, localeOrder(), localeSeparator()); }

  class KovDatePicker {
    constructor(id, offsetLeft, width, offsetTop, zIndex) {
      this.id = String(id);
      this.offsetLeft = Number(offsetLeft) || 0;
      this.offsetTop = Number(offsetTop) || 0;
      this.value = null;
      this.enabled = true;
      this.afterSetValue = null;
      this.shown = null;
      this.divObj = document.createElement('div');
      this.divObj.id = this.id;
      this.divObj.className = 'kovDatePicker';
      this.divObj.style.cssText = 'position:absolute;display:inline-block;white-space:nowrap';
      if (zIndex) this.divObj.style.zIndex = String(zIndex);
      this.input = document.createElement('input');
      this.input.type = 'text';
      this.input.id = this.id + '_text';
      this.input.style.width = Math.max((Number(width) || 100) - 24, 40) + 'px';
      this.button = document.createElement('button');
      this.button.type = 'button';
      this.button.id = this.id + '_button';
      this.button.textContent = '\u25be';
      this.popup = document.createElement('div');
      this.popup.id = this.id + '_calendar';
      this.popup.style.cssText = 'position:absolute;display:none;background:#fff;border:1px solid #557;' +
        'padding:2px;font:12px sans-serif;z-index:' + ((Number(zIndex) || 0) + 1);
      this.divObj.appendChild(this.input);
      this.divObj.appendChild(this.button);
      this.divObj.appendChild(this.popup);
      const self = this;
      this.input.addEventListener('change', function () { self.typed(); });
      this.button.addEventListener('click', function () { self.toggle(); });
    }
    setExecAfterSetValue(fn) { this.afterSetValue = typeof fn === 'function' ? fn : null; }
    setEnabled(enabled) {
      this.enabled = !!enabled;
      this.input.disabled = !this.enabled;
      this.button.disabled = !this.enabled;
      if (!this.enabled) this.hide();
    }
    // Called by setControlVal: the server's text of a date (day/month/year),
    // or '' for none.
    setControlValue(id, text) { this.setValue(text); }
    setValue(text) { this.setDate(parseDate(text)); }
    setDate(v) {
      this.value = v;
      this.input.value = shownText(v);
      if (this.afterSetValue) this.afterSetValue(dateText(v));
    }
    // The server's text of the date.
    getValue() { return dateText(this.value); }
    // A typed text in the portal's order: a date becomes the value; anything
    // else (but an empty field, which clears it) puts the previous date back.
    typed() {
      const text = this.input.value.trim();
      const v = parseShown(text);
      if (text === '' || v) this.setDate(v);
      else this.input.value = shownText(this.value);
    }
    toggle() {
      if (this.popup.style.display === 'none') this.show(); else this.hide();
    }
    hide() { this.popup.style.display = 'none'; }
    show() {
      const today = new Date();
      const v = this.value || { d: today.getDate(), m: today.getMonth() + 1, y: today.getFullYear() };
      this.shown = { m: v.m, y: v.y };
      this.popup.style.left = this.offsetLeft + 'px';
      this.popup.style.top = (this.divObj.offsetHeight + this.offsetTop) + 'px';
      this.drawMonth();
      this.popup.style.display = 'block';
    }
    moveMonth(by) {
      let m = this.shown.m + by, y = this.shown.y;
      if (m < 1) { m = 12; --y; } else if (m > 12) { m = 1; ++y; }
      this.shown = { m: m, y: y };
      this.drawMonth();
    }
    // The month shown: a heading with the previous and next month, then the
    // weeks from Monday, each day a button.
    drawMonth() {
      const self = this;
      const s = this.shown;
      this.popup.textContent = '';
      const head = document.createElement('div');
      const prev = document.createElement('button');
      prev.type = 'button';
      prev.className = 'kovDpPrev';
      prev.textContent = '<';
      prev.addEventListener('click', function () { self.moveMonth(-1); });
      const next = document.createElement('button');
      next.type = 'button';
      next.className = 'kovDpNext';
      next.textContent = '>';
      next.addEventListener('click', function () { self.moveMonth(1); });
      const title = document.createElement('span');
      title.className = 'kovDpTitle';
      title.textContent = ' ' + s.m + '/' + s.y + ' ';
      head.appendChild(prev);
      head.appendChild(title);
      head.appendChild(next);
      this.popup.appendChild(head);
      const table = document.createElement('table');
      const first = new Date(s.y, s.m - 1, 1);
      const days = new Date(s.y, s.m, 0).getDate();
      let row = table.insertRow();
      for (let i = 0; i < (first.getDay() + 6) % 7; ++i) row.insertCell();
      for (let d = 1; d <= days; ++d) {
        if (row.cells.length === 7) row = table.insertRow();
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'kovDpDay';
        button.textContent = String(d);
        button.dataset.date = d + '/' + s.m + '/' + s.y;
        if (this.value && this.value.d === d && this.value.m === s.m && this.value.y === s.y)
          button.style.fontWeight = 'bold';
        button.addEventListener('click', function () {
          self.setValue(this.dataset.date);
          self.hide();
        });
        row.insertCell().appendChild(button);
      }
      this.popup.appendChild(table);
    }
  }

  function AddDatePicker(id, offsetLeft, width, offsetTop, zIndex) {
    return new KovDatePicker(id, offsetLeft, width, offsetTop, zIndex);
  }

  Object.assign(global, { KovDatePicker, AddDatePicker });
})(window);
