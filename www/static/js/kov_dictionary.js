// The browser's dictionary of translated texts: the page's start-up script
// fills it (dictionarySetLanguage, then dictionaryAdd for each text of the
// language) and the scripts read a text by its key with a default.
(function (global) {
  'use strict';

  // language (upper case) -> key -> { value, category }
  const texts = new Map();
  let language = 'ENGLISH';

  function dictionarySetLanguage(lang) {
    language = String(lang === null || typeof lang === 'undefined' ? '' : lang).toUpperCase();
  }

  function dictionaryAdd(lang, key, value, category) {
    const name = String(lang).toUpperCase();
    if (!texts.has(name)) texts.set(name, new Map());
    texts.get(name).set(String(key), {
      value: value === null || typeof value === 'undefined' ? '' : String(value),
      category: category === null || typeof category === 'undefined' ? '' : String(category)
    });
  }

  // The text of the key in the page's language; `fallback` (else the key)
  // when the dictionary has none or only an empty one.
  function dictionaryGet(key, fallback) {
    const byKey = texts.get(language);
    const entry = byKey ? byKey.get(String(key)) : undefined;
    if (entry && entry.value !== '') return entry.value;
    return typeof fallback === 'undefined' ? String(key) : fallback;
  }

  function dictionaryLanguage() {
    return language;
  }

  Object.assign(global, {
    dictionarySetLanguage, dictionaryAdd, dictionaryGet, dictionaryLanguage
  });
})(window);
