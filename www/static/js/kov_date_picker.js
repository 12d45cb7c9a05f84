// The date picker: a text field showing the date as day/month/year (the
// portal's date order, no leading zeros), a button that opens a month
// calendar, and the function the server hooks to the page's hidden input
// (setExecAfterSetValue), called with the date text after every change and
// with '' when the date is cleared. Made by AddDatePicker; the server's
// statements put its divObj into the control's container.
(function (global) {
  'use strict';

  function pad(n) { return String(n); }

  // The day/month/year of a text, or null when it is none.
  function parseDate(text) {
    const parts = String(text || '').trim().split('/');
    if (parts.length !== 3 || parts.some(function (p) { return !/^\d+$/.test(p); })) return null;
    const d = Number(parts[0]), m = Number(parts[1]), y = Number(parts[2]);
    const date = new Date(y, m - 1, d);
    if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
    return { d: d, m: m, y: y };
  }

  function dateText(v) { return v ? pad(v.d) + '/' + pad(v.m) + '/' + pad(v.y) : ''; }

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
    // Called by setControlVal: the text of a date, or '' for none.
    setControlValue(id, text) { this.setValue(text); }
    setValue(text) {
      const v = parseDate(text);
      this.value = v;
      this.input.value = dateText(v);
      if (this.afterSetValue) this.afterSetValue(dateText(v));
    }
    getValue() { return dateText(this.value); }
    // A typed text: a date becomes the value; anything else (but an empty
    // field, which clears it) puts the previous date back.
    typed() {
      const text = this.input.value.trim();
      if (text === '' || parseDate(text)) this.setValue(text);
      else this.input.value = dateText(this.value);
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
