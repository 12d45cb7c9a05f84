// libFuzzer target for the readers of the INI and XML forms of objects and
// for applying property-value arrays whose nested objects are INI texts.
// The first byte picks the reader; the rest is the text.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/object_forms_fuzz/.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/class_registry.h"
#include "core/objects/class_writer_ini.h"
#include "core/objects/object_ini_form.h"
#include "core/objects/object_xml_form.h"
#include "core/objects/pva_form.h"
#include "core/xml/xml_support.h"

namespace object_forms_fuzz {

namespace {

using namespace kov::core;

// Holds one property of each kind used here: integer, boolean, float, string, object, object array
// and set. O and A hold leaves again, so an input can nest objects within objects through one
// class.
class TFuzzLeaf : public TStreamableObject {
 public:
  static const char* StaticClassName() { return "TFuzzLeaf"; }
  CFactoryMadeClass ClassType() const override { return StreamableClassOf<TFuzzLeaf>(); }
  const TPropertyTable& PublishedProperties() const override {
    using L = TFuzzLeaf;
    // Built on the first call and shared by all leaves, which is why the accessors capture nothing
    // and take the leaf as an argument. It continues the base class's property table.
    static const TPropertyTable table =
        TPropertyTableBuilder<L>(&TStreamableObject::ClassProperties())
            .Integer(
                "Count", [](const L& l) { return l.count; }, [](L& l, int32_t v) { l.count = v; })
            .Boolean(
                "Flag", [](const L& l) { return l.flag; }, [](L& l, bool v) { l.flag = v; })
            .Float(
                "Ratio", [](const L& l) { return l.ratio; }, [](L& l, double v) { l.ratio = v; })
            .String(
                "Name", [](const L& l) { return l.name; },
                [](L& l, const std::string& v) { l.name = v; })
            .Object<TFuzzLeaf>(
                "O", [](const L& l) { return l.nested.get(); },
                [](L& l, std::unique_ptr<TFuzzLeaf> v) { l.nested = std::move(v); })
            .ObjectArray<TFuzzLeaf>(
                "A", [](const L& l) -> const auto& { return l.elements; },
                [](L& l, std::vector<std::unique_ptr<TFuzzLeaf>> v) { l.elements = std::move(v); })
            .SetOf(
                "S", {"a", "b"}, [](const L& l) { return l.members; },
                [](L& l, uint32_t v) { l.members = v; })
            .Build();
    return table;
  }

  int32_t count = 0;
  bool flag = false;
  double ratio = 0;
  std::string name;
  uint32_t members = 0;
  // Null until a reader or the target sets it; the getter of O then answers nullptr, so the
  // writers meet a leaf without a nested object too.
  std::unique_ptr<TFuzzLeaf> nested;
  std::vector<std::unique_ptr<TFuzzLeaf>> elements;
};

// Writes what was read, so the writers see every shape the readers accept.
void WriteBack(TStreamableObject& object) {
  // The written forms are dropped, as nothing is compared here. A kov::Exception from a writer
  // ends in the target's catch, since each call stands inside its try.
  TClassWriterIni ini;
  object.WriteToIni("M", ini);
  ini.Text();
  kov::platform::XmlDocument document;
  object.WriteToXml(document.Node().AppendElement("root"));
  GetObjectPropertyValueArray(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initialiser of a local static runs once per process, so the class is registered before the
  // first input is read and not again for later ones.
  static const bool registered = [] {
    StreamableFactory().RegisterFactoryMadeClass(StreamableClassOf<TFuzzLeaf>(), "FuzzLeaf", "");
    return true;
  }();
  (void)registered;
  // Without a first byte there is no reader to pick, and size - 1 below would wrap round to a huge
  // length.
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    // A seed can start with a plain digit: '0' is 48 and gives 0 (INI), '1' is 49 and gives 1
    // (XML), '2' is 50 and takes the default branch (property values).
    switch (data[0] % 3) {
      case 0: {
        TClassWriterIni ini;
        ini.SetText(text);
        TFuzzLeaf leaf;
        // With O already filled, the reader starts from an existing nested object. The default
        // branch starts with O null instead.
        leaf.nested = std::make_unique<TFuzzLeaf>();
        leaf.ReadFromIni("M", ini);
        WriteBack(leaf);
        // Reads the same section a second time, now letting the factory make the object; a null
        // answer is skipped.
        if (auto created = CreateStreamableObjectFromIni("M", ini)) WriteBack(*created);
        break;
      }
      case 1: {
        auto document = GetStandardXmlDocument(text, "UTF-8");
        if (!document) break;
        // Takes the last child of the document node as the root, so nodes that come before it are
        // passed over.
        kov::platform::XmlNode root = document->Node().LastChild();
        TFuzzLeaf leaf;
        leaf.nested = std::make_unique<TFuzzLeaf>();
        leaf.ReadFromXml(root);
        WriteBack(leaf);
        if (auto created = CreateStreamableObjectFromXml(root)) WriteBack(*created);
        break;
      }
      default: {
        TFuzzLeaf leaf;
        // One text goes to five properties of different kinds, so Count and Flag are handed a text
        // variant too. If the update raises, nothing is written back.
        UpdateObjectFromPropertyValueArray(leaf, {{"O", TVST::vstObject, Variant(text)},
                                                  {"A", TVST::vstObjectArray, Variant(text)},
                                                  {"Name", TVST::vstVariant, Variant(text)},
                                                  {"Count", TVST::vstVariant, Variant(text)},
                                                  {"Flag", TVST::vstVariant, Variant(text)}});
        WriteBack(leaf);
        break;
      }
    }
  } catch (const kov::Exception&) {
    // A refused object array size, or a nested object of a class the
    // property cannot hold.
  }
  return 0;
}

}  // namespace object_forms_fuzz
