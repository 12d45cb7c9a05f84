// Enabling and disabling page elements by a Boolean or by a condition
// function, for the functions the server writes per element. An action of
// an action bar is enabled through its action object; a form field through
// its disabled property; any other element by its aria-disabled state and
// the class "disabled", which the page's click handlers honour.
(function (global) {
  'use strict';

  // The element of an object expression, else of that name or id.
  function kovGetObjectByObject_NameID(object, nameId) {
    if (object !== null && typeof object !== 'undefined') return object;
    return global.rGetObj(String(nameId));
  }

  function kovSetObjectEnabled(obj, enabled) {
    const el = obj && obj.element instanceof Element ? obj.element : obj;
    if (!el) return false;
    const value = !!enabled;
    if (el.kovAction && typeof el.kovAction.setEnabled === 'function') {
      el.kovAction.setEnabled(value);
    } else if ('disabled' in el) {
      el.disabled = !value;
    } else {
      el.classList.toggle('disabled', !value);
      el.setAttribute('aria-disabled', value ? 'false' : 'true');
    }
    return true;
  }

  // Enabled when the condition function answers true; a missing function
  // leaves the element as it is.
  function kovSetObjectEnabled_byFunction(obj, fn) {
    if (typeof fn !== 'function') return false;
    return kovSetObjectEnabled(obj, fn() === true);
  }

  function kovIsObjectEnabled(obj) {
    const el = obj && obj.element instanceof Element ? obj.element : obj;
    if (!el) return false;
    if (el.kovAction) return el.kovAction.enabled;
    if ('disabled' in el) return !el.disabled;
    return el.getAttribute('aria-disabled') !== 'true';
  }

  Object.assign(global, { kovGetObjectByObject_NameID, kovSetObjectEnabled, kovSetObjectEnabled_byFunction, kovIsObjectEnabled });
})(window);
