// The action bar: a row of text links, one per action. A chosen action
// asks its confirmation (when it has one), then runs its script, or posts
// the page with the bar acting and the action's name as the parameter; the
// bar's hidden input (its HTML name) goes with the post. Hidden actions are
// not drawn; disabled ones are drawn and cannot be chosen.
(function (global) {
  'use strict';

  class ActionBarAction {
    constructor(name, confirmation, visible, cssClass) {
      this.name = String(name);
      this.confirmation = confirmation === null || typeof confirmation === 'undefined' ? '' : String(confirmation);
      this.visible = visible !== false;
      this.cssClass = cssClass ? String(cssClass) : 'buttonLink';
      this.jsEvent = null;
      this.enabled = true;
      this.element = null;
    }

    setEnabled(enabled) {
      this.enabled = !!enabled;
      const el = this.element;
      if (!el) return;
      el.classList.toggle('disabled', !this.enabled);
      el.setAttribute('aria-disabled', this.enabled ? 'false' : 'true');
    }
  }

  class ActionBar {
    constructor(name, actions, rightAlign) {
      this.name = String(name);
      this.actions = Array.isArray(actions) ? actions : [];
      this.rightAlign = !!rightAlign;
      this.cssPosition = '';
    }

    get container() {
      return document.getElementById(this.name + '_div');
    }

    // The links, in an element named <name>_actDiv; each link is named
    // <name>act<index>, the name pages address it by.
    createDomObj() {
      const box = this.container;
      if (!box) throw new Error('ActionBar: there is no element ' + this.name + '_div');
      const old = document.getElementById(this.name + '_actDiv');
      if (old) old.remove();
      const row = document.createElement('div');
      row.id = this.name + '_actDiv';
      row.className = 'kovActionBar';
      row.style.textAlign = this.rightAlign ? 'right' : 'left';
      if (this.cssPosition) row.style.position = this.cssPosition;
      const bar = this;
      this.actions.forEach(function (action, i) {
        const link = document.createElement('a');
        link.id = bar.name + 'act' + i;
        link.href = '#';
        link.className = action.cssClass;
        link.textContent = action.name;
        link.style.marginRight = '1em';
        if (!action.visible) link.style.display = 'none';
        link.kovAction = action;
        action.element = link;
        action.setEnabled(action.enabled);
        link.addEventListener('click', function (event) {
          event.preventDefault();
          bar.choose(action);
        });
        row.appendChild(link);
      });
      box.appendChild(row);
    }

    choose(action) {
      if (!action.visible || !action.enabled) return false;
      if (action.confirmation !== '' && !global.confirm(action.confirmation)) return false;
      if (typeof action.jsEvent === 'function') {
        action.jsEvent();
        return false;
      }
      return global.SubmitClickConfirm(this.name, action.name, false, '');
    }

    getAction(name) {
      return this.actions.find(function (a) { return a.name === name; }) || null;
    }
  }

  // The bar's container as wide as its links at least (a browser that
  // wraps links of a narrow container would break the row).
  function kovIncreaseActionBarWidthForFirefox(container, row, count) {
    const box = global.rGetObj(container);
    const links = global.rGetObj(row);
    if (!box || !links || !count) return;
    if (links.scrollWidth > box.clientWidth) box.style.width = links.scrollWidth + 'px';
  }

  Object.assign(global, { ActionBar, ActionBarAction, kovIncreaseActionBarWidthForFirefox });
})(window);
