// The link tabs' page scripts. A tab's link posts the tab's key with its
// parameters ("key::::name=value,...") as the tab row's parameter; with
// unsaved changes on the page (kovSetPageChanged) the user is asked first.
(function (global) {
  'use strict';

  let pageChanged = false;

  // Marks the page as holding changes the user has not saved.
  function kovSetPageChanged(changed) {
    pageChanged = changed !== false;
  }

  function kovPageChanged() {
    return pageChanged;
  }

  // A parameter value as a tab's parameters carry it: URL-encoded as UTF-8,
  // an apostrophe as the placeholder the server turns back into one.
  function kovLinkTabParam(value) {
    return encodeURIComponent(String(value)).replace(/'/g, 'xxwowaquotexx');
  }

  // Posts the tab row `name` with `param`, after asking about unsaved changes.
  function saveChangesPrompt(name, param) {
    if (pageChanged) {
      const question = typeof global.dictionaryGet === 'function'
        ? global.dictionaryGet('UnsavedChanges', 'You have unsaved changes. Leave them?')
        : 'You have unsaved changes. Leave them?';
      if (!global.confirm(question)) return false;
    }
    return global.SubmitClickConfirm(name, param, false, '');
  }

  Object.assign(global, { saveChangesPrompt, kovSetPageChanged, kovPageChanged, kovLinkTabParam });
})(window);
