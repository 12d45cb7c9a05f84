// The JSON forms of plain entities, feedback, prompts and the envelope,
// golden texts both ways.

#include "entity/json/entity_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/json.h"
#include "core/time/date_time.h"
#include "entity/command/feedback.h"
#include "entity/command/prompt.h"
#include "entity/contract/entity_errors.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"
#include "entity/list/entity_list.h"
#include "entity_test_support.h"
#include "platform/convert_error.h"

namespace kov::entity::testing {
namespace {

using core::Json;

// Builds entities, feedback, prompts and response envelopes and compares their JSON with exact
// texts, so key order, escaping and number forms all count. Reading goes through the lenient
// reader, which takes unquoted keys and single quotes, while writing gives strict JSON. The
// envelope tests join three part texts into one object, once by reading each part and once by
// passing on a result already written, and both ways must agree. The last tests work at the
// reader's nesting limit, where the envelope's own level decides between success and EJsonTooDeep.
std::shared_ptr<TTestEntity> NewTestEntity(const std::string& name) {
  auto entity = NewEntity<TTestEntity>(nullptr);
  entity->SetName(name);
  // Half a day past midnight: 5 March 2024 is day 45356, so the texts below show 45356.5, a
  // fraction a double holds exactly.
  entity->SetStart(core::EncodeDate(2024, 3, 5) + 0.5);
  entity->SetColour(static_cast<int32_t>(TTestColour::Blue));
  return entity;
}

TEST(EntityJson, APlainEntityWritesItsPublishedPropertiesInNameOrder) {
  auto entity = NewTestEntity("a<b");
  entity->SetPartner(NewTestEntity("partner"));
  const std::string partner =
      R"({"TTestEntity":{"Colour":"clBlue","Name":"partner","Start":45356.5}})";
  // Keys come in alphabetical order, not in the order of registration, which has Start before
  // Colour. Links that are null, such as Foreign and the partner's own Partner, are left out.
  EXPECT_EQ(entity->getJson(), R"({"TTestEntity":{"Colour":"clBlue","Name":"a&lt;b","Partner":)" +
                                   partner + R"(,"Start":45356.5}})");
}

// Entities whose published links lead back to one of them have no JSON
// form: the writer says so instead of recursing until the stack runs out.
TEST(EntityJson, ALinkBackToAnEntityBeingWrittenIsAClearError) {
  // The first loop runs over two entities, a to b and back to a; the second is an entity that
  // links to itself.
  auto a = NewTestEntity("a");
  auto b = NewTestEntity("b");
  a->SetPartner(b);
  b->SetPartner(a);
  EXPECT_THROW(a->getJson(), EEntityError);
  a->SetPartner(a);
  EXPECT_THROW(a->getJson(), EEntityError);
  // Breaks the link from a to itself, which as an owning pointer would keep a alive for good. With
  // only b to a left, b must write again, so the two refused attempts may leave no entity marked
  // as being written.
  a->SetPartner(nullptr);
  EXPECT_NE(b->getJson().find(R"("Partner":{"TTestEntity":{"Colour")"), std::string::npos);
  b->SetPartner(nullptr);
}

TEST(EntityJson, APlainEntityReadsItsWritablePropertiesAndIgnoresTheRest) {
  auto entity = NewTestEntity("old");
  // Start is accepted as a date text here although it is written as a number. Unknown has no
  // property to go to, and the object given for Partner creates no entity: the link stays null.
  entity->setJson("{Name: 'new', Start: '2024-03-05T09:30', Colour: 'clGreen', Unknown: 1, "
                  "Partner: {x: 1}}");
  EXPECT_EQ(entity->Name(), "new");
  EXPECT_DOUBLE_EQ(entity->Start(), core::EncodeDate(2024, 3, 5) + core::EncodeTime(9, 30, 0, 0));
  EXPECT_EQ(entity->Colour(), TTestColour::Green);
  EXPECT_EQ(entity->Partner(), nullptr);
  entity->setJson("[1]");  // not an object: nothing changes
  // Text that does not parse is ignored as quietly as the array above. A date that cannot be
  // converted is different: it throws.
  entity->setJson("{Name:");
  EXPECT_EQ(entity->Name(), "new");
  EXPECT_THROW(entity->setJson("{Start: 'no date'}"), EConvertError);
}

TEST(EntityJson, NonModelAttributesAreWrittenByTheirVariantType) {
  auto entity = NewTestEntity("n");
  entity->SetNonModelAttribute("I", core::Variant(int32_t{7}));
  // A single-precision value is written as a whole number, 2.6 becoming 3, while the double below
  // keeps its fraction.
  entity->SetNonModelAttribute("S", core::Variant::Single(2.6f));
  entity->SetNonModelAttribute("D", core::Variant(0.5));
  entity->SetNonModelAttribute("Z", core::Variant::Date(0));
  entity->SetNonModelAttribute("B", core::Variant(true));
  entity->SetNonModelAttribute("T", core::Variant("x<y"));
  entity->SetNonModelAttribute("N", core::Variant::Null());
  entity->SetNonModelAttribute("C", core::Variant(core::Currency{10000}));
  // The bounds are inclusive, so {0, 1} makes two elements.
  core::Variant array = core::Variant::Array(core::varVariant, {{0, 1}});
  array.MutableArrayData().SetAt(0, core::Variant(int32_t{1}));
  // A currency has no JSON form here. As an attribute of its own, like C, it loses its key; inside
  // an array it becomes null, so that the elements after it would keep their positions.
  array.MutableArrayData().SetAt(1, core::Variant(core::Currency{1}));
  entity->SetNonModelAttribute("A", array);
  // Dates without a calendar text are written as null, not refused.
  entity->SetNonModelAttribute("FAR", core::Variant::Date(1e9));
  entity->SetNonModelAttribute("PAST", core::Variant::Date(-1e9));
  entity->SetNonModelAttribute("NAN", core::Variant::Date(std::nan("")));
  const Json object = EntityToSuperObject(entity, false, nullptr, nullptr, true)["TTestEntity"];
  EXPECT_EQ(object["I"], 7);
  EXPECT_EQ(object["S"], 3);
  EXPECT_EQ(object["D"], 0.5);
  EXPECT_EQ(object["Z"], "");
  EXPECT_EQ(object["B"], 1);
  // The object still holds the raw text; the HTML escape seen in the entity's getJson is absent at
  // this stage.
  EXPECT_EQ(object["T"], "x<y");
  EXPECT_FALSE(object.contains("N"));
  EXPECT_FALSE(object.contains("C"));
  EXPECT_EQ(object["A"], Json::parse("[1,null]"));
  for (const char* date : {"FAR", "PAST", "NAN"}) EXPECT_EQ(object[date], nullptr) << date;
}

TEST(EntityJson, AListIsAnArrayOfItsItemsWrappers) {
  auto list = std::dynamic_pointer_cast<TEntityList>(TEntityList::getEmptyCollection());
  EXPECT_EQ(list->getJson(), "[]");
  list->addEntity(NewTestEntity("one"));
  list->addEntity(NewTestEntity("two"));
  // The list adds no wrapper of its own; each item carries its class name as the only key around
  // its properties.
  const Json array = ParseLenientJson(list->getJson());
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[1]["TTestEntity"]["Name"], "two");
}

TEST(EntityJson, WrappersAndEntityObjects) {
  const Json value = Json::parse(R"({"a":1})");
  EXPECT_EQ(GetEntityWrapperJSONObject(value, "BKG"), Json::parse(R"({"BKG":{"a":1}})"));
  EXPECT_EQ(GetEntityWrapperJSONObject(value, ""), value);
  EXPECT_EQ(GetEntityObject(Json::parse(R"({"BKG":{"a":1}})"), "BKG"), value);
  // The object has no such key, and the answer is null, not an exception.
  EXPECT_EQ(GetEntityObject(value, "BKG"), nullptr);
  Json parent = Json::object();
  // Two names are involved: item is the key in the parent and RES the wrapper around the value. An
  // array has no keys, so there only the wrapper remains.
  AddEntityObjectToObject(parent, "item", value, "RES");
  Json array = Json::array();
  AddEntityObjectToArray(array, value, "RES");
  EXPECT_EQ(WriteJsonText(parent), R"({"item":{"RES":{"a":1}}})");
  EXPECT_EQ(WriteJsonText(array), R"([{"RES":{"a":1}}])");
}

TEST(FeedbackJson, GoldenTextWithGroupsDataPartsAndEscaping) {
  TBaseFeedback feedback;
  feedback.setSubStatusType("sub");
  // Messages added from here to EndGrouping become the children of one message, whose outcome,
  // title and description are the arguments of EndGrouping. The note added afterwards is back on
  // the top level.
  feedback.BeginGrouping();
  // Passing true with a record id and a qualifier gives the message the recordID and dataQualifier
  // keys; the other messages pass false and -1 and have neither.
  feedback.addMessage(CVO_error, "Bad <value>", "in \"RES\"", true, 12, "RES_DESCR");
  feedback.addMessage(CVO_warning, "Odd", "caf\xc3\xa9", false, -1, "");
  feedback.EndGrouping(CVO_error, "Two", "problems");
  feedback.addMessage(CVO_info, "Note", "n", false, -1, "");
  const std::string golden =
      R"({"title":"Error","description":"","outcome":"error","substatus":"sub","messages":[)"
      R"({"title":"Two","description":"problems","outcome":"error","child":[)"
      R"({"title":"Bad &lt;value&gt;","description":"in &quot;RES&quot;","outcome":"error",)"
      R"("recordID":12,"dataQualifier":"RES_DESCR"},)"
      R"({"title":"Odd","description":"caf\u00e9","outcome":"warning"}]},)"
      R"({"title":"Note","description":"n","outcome":"info"}]})";
  EXPECT_EQ(feedback.getJson(), golden);
  const Json back = ParseLenientJson(golden);
  EXPECT_EQ(back["messages"][0]["child"][1]["description"], "caf\xc3\xa9");
  EXPECT_EQ(back["messages"][0]["child"][0]["recordID"], 12);
}

// With nothing to report the key is missing altogether instead of holding an empty array.
TEST(FeedbackJson, AFeedbackWithoutMessagesHasNoMessagesKey) {
  TBaseFeedback feedback;
  EXPECT_EQ(feedback.getJson(),
            R"({"title":"","description":"","outcome":"not executed","substatus":""})");
}

TEST(PromptJson, GoldenTextBothWays) {
  TKOPromptHandler handler;
  EXPECT_EQ(handler.getJson(), "[]");
  handler.AddPrompt("Fit", "Confirm", "Fit <all>?", "yesno", "yes", true, "AUTOFIT", 7);
  const std::string golden =
      R"([{"target":"Fit","handled":true,"answer":"yes","questionTitle":"Confirm",)"
      R"("questionText":"Fit &lt;all&gt;?","answerType":"yesno","code":"AUTOFIT","id":7}])";
  EXPECT_EQ(handler.getJson(), golden);
  TKOPromptHandler back;
  // The text read in has plain angle brackets where the golden text has entities, so escaping
  // belongs to writing alone, and a prompt keeps the plain form.
  back.setJson(R"([{"target":"Fit","handled":true,"answer":"yes","questionTitle":"Confirm",)"
               R"("questionText":"Fit <all>?","answerType":"yesno","code":"AUTOFIT","id":7}])");
  EXPECT_EQ(back.getJson(), golden);
  // Ids that are no 32-bit integers read as 0, not wrapped.
  TKOPromptHandler odd;
  // Cut to 32 bits, 4294967297 would turn into 1 and 18446744073709551615 into -1, ids that could
  // belong to another prompt. The quoted 7 is a string and also reads as 0, while 2147483647, the
  // largest value that fits, is kept.
  odd.setJson("[{id: 4294967297}, {id: '7'}, {id: -2}, {id: 18446744073709551615}, "
              "{id: 9223372036854775808}, {id: 2147483647}]");
  // A prompt with an unusable id is still kept, and the indexes below rely on all six being there.
  ASSERT_EQ(odd.NumberOfPrompt(), 6);
  EXPECT_EQ(odd.GetPrompt(0)->Id(), 0);
  EXPECT_EQ(odd.GetPrompt(1)->Id(), 0);
  EXPECT_EQ(odd.GetPrompt(2)->Id(), -2);
  EXPECT_EQ(odd.GetPrompt(3)->Id(), 0);
  EXPECT_EQ(odd.GetPrompt(4)->Id(), 0);
  EXPECT_EQ(odd.GetPrompt(5)->Id(), 2147483647);
}

TEST(Envelope, PartsAreReadLenientlyAndWrittenPlain) {
  // The entity in the feedback passes through unchanged: the parts were escaped when they were
  // written, and the envelope does not escape them again.
  EXPECT_EQ(FormatEntityResponse("{idlistchanged: true}", R"({"title":"a&lt;b"})", "[]"),
            R"({"result":{"idlistchanged":true},"feedback":{"title":"a&lt;b"},"prompt":[]})");
  EXPECT_EQ(FormatEntityResponse("{insertedNote: ''}", "", ""),
            R"({"result":{"insertedNote":""},"feedback":null,"prompt":null})");
  // A part that is not JSON is carried as a string, not cut or dropped.
  EXPECT_EQ(FormatEntityResponse("{a:1} tail", "", "[]"),
            R"({"result":"{a:1} tail","feedback":null,"prompt":[]})");
}

// A result handed over as written gives the envelope the reading path gives,
// byte for byte, including values whose text does not read back the same
// (a number just below 0.00001 reads back as 0.00001) and results at the
// envelope's depth limit, which fall back to reading.
TEST(Envelope, WrittenResultMatchesTheReadResult) {
  Json nearLimit = 1;
  // Leaves room for the envelope: two arrays fewer than kMaxJsonDepth still fit once the envelope
  // adds its own level. The array added below is the one too many.
  for (int i = 0; i < kMaxJsonDepth - 2; ++i) nearLimit = Json::array({nearLimit});
  const Json beyondLimit = Json::array({nearLimit});
  const struct {
    const char* name;
    Json value;
    bool readsBackSame;
  } cases[] = {
      {"rows", Json::parse(R"({"values":[{"id":1,"name":"a\"b/\u00e9\u0001"}],"metadata":null})"),
       true},
      {"null", nullptr, true},
      {"doubles",
       Json::array({0.1, -0.0, 1e20, 123.0, 2.5e-6, 1.5e-5, std::numeric_limits<double>::infinity(),
                    1.7976931348623157e308}),
       true},
      {"just below 0.00001", Json::array({1.0, std::nextafter(1e-5, 0.0)}), false},
      {"invalid UTF-8",
       Json(std::string("a\xff\xed\xa0\x80"
                        "b")),
       true},
      {"at the envelope's depth limit", nearLimit, true},
      {"beyond the envelope's depth limit", beyondLimit, true},
  };
  for (const auto& c : cases) {
    TJsonWriteFacts facts;
    std::string written;
    try {
      // Besides the text, the writer records in facts whether reading it back would give the same
      // value; the second form of FormatEntityResponse takes these facts along with the text.
      written = WriteJsonText(c.value, TJsonTextForm::Plain, &facts);
    } catch (const EJsonTooDeep&) {
      ADD_FAILURE() << c.name;
      // Without a written text there is nothing to wrap, so the case ends after its failure is
      // recorded.
      continue;
    }
    EXPECT_EQ(facts.readsBackSame, c.readsBackSame) << c.name;
    std::string read, direct;
    bool readRefused = false, directRefused = false;
    try {
      read = FormatEntityResponse(written, R"({"title":"t"})", "[]");
    } catch (const EJsonTooDeep&) {
      readRefused = true;
    }
    try {
      direct = FormatEntityResponse(written, facts, R"({"title":"t"})", "[]");
    } catch (const EJsonTooDeep&) {
      directRefused = true;
    }
    // Both ways must also refuse the same cases. After a refusal both strings are still empty, so
    // the comparison below holds for those cases as well.
    EXPECT_EQ(readRefused, directRefused) << c.name;
    EXPECT_EQ(read, direct) << c.name;
  }
}

// A text nesting to `levels` objects deep with 1 inside ({a:{a:1}} is 2).
std::string NestedObjects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{a:";
  text += '1';
  return text + std::string(static_cast<size_t>(levels), '}');
}

// The envelope nests its parts one level deeper: a part near the reader's
// limit must end in the reader's error, never in a string or a text that
// does not read back.
TEST(Envelope, APartNestingPastTheLimitIsRefusedWithTheReadersError) {
  // The limit is 512 levels, and the 1 inside counts as one. 510 objects plus the envelope and the
  // 1 make exactly 512; 511 objects reach 512 on their own and 513 in the envelope; 512 objects
  // are over before any wrapping.
  const struct {
    const char* name;
    int levels;
    bool refused;
  } cases[] = {
      {"fits once wrapped", 510, false},
      {"reads alone, too deep once wrapped", 511, true},
      {"too deep to read at all", 512, true},
  };
  for (const auto& c : cases) {
    const std::string part = NestedObjects(c.levels);
    // The same part is tried in each of the three positions with the other two left empty, since
    // the limit has to hold for all of them.
    for (int slot = 0; slot < 3; ++slot) {
      const std::string result = slot == 0 ? part : "", feedback = slot == 1 ? part : "",
                        prompt = slot == 2 ? part : "";
      try {
        const std::string envelope = FormatEntityResponse(result, feedback, prompt);
        // Getting here means no exception came, which is wrong for a case that should be refused.
        EXPECT_FALSE(c.refused) << c.name << ", slot " << slot;
        const Json read = ParseLenientJson(envelope);
        const char* keys[] = {"result", "feedback", "prompt"};
        // Comparing with the part read alone shows that it arrived as nested objects and was not
        // carried as a string.
        EXPECT_EQ(read[keys[slot]], ParseLenientJson(part)) << c.name;
      } catch (const EJsonTooDeep& e) {
        EXPECT_TRUE(c.refused) << c.name << ", slot " << slot;
        EXPECT_NE(e.Message().find("nesting deeper than 512 levels"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace kov::entity::testing
