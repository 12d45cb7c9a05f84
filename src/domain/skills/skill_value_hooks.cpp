/*
 * Keeps the three hooks in one static object that the setters fill and the getters expose by
 * reference. Each setter hands back the previous value, so a caller can put it back later.
 */
#include "domain/skills/skill_value_hooks.h"

#include <utility>

namespace kov::domain {

namespace {

// Written at start-up before any request runs, then only read.
struct THooks {
  TSkillValueSets sets;
  TSkillTempFileCreator tempFiles;
  TSkillUploadedFiles uploads;
};

// Created on first use, so a setter works however early in start-up it is called.
THooks& Hooks() {
  static THooks hooks;
  return hooks;
}

}  // namespace

TSkillValueSets SetSkillValueSets(TSkillValueSets sets) {
  return std::exchange(Hooks().sets, sets);
}

TSkillTempFileCreator SetTempFileCreator(TSkillTempFileCreator creator) {
  return std::exchange(Hooks().tempFiles, std::move(creator));
}

TSkillUploadedFiles SetSkillUploadedFiles(TSkillUploadedFiles files) {
  return std::exchange(Hooks().uploads, std::move(files));
}

const TSkillValueSets& SkillValueSets() { return Hooks().sets; }
const TSkillTempFileCreator& SkillTempFileCreator() { return Hooks().tempFiles; }
const TSkillUploadedFiles& SkillUploadedFiles() { return Hooks().uploads; }

}  // namespace kov::domain
