/*
 * Tests the COM-style platform layer: parsing and formatting GUID text, reference-counted objects
 * and their QueryInterface, class factories and the module's object and lock counts, the
 * CoInitializeEx count, VARIANT conversion, a name-based dispatch table, an in-memory property
 * bag, URL monikers and UTF-8/UTF-16 conversion. Objects come from makeObject, which hands back a
 * ComPtr that already holds one reference. The ComObjects fixture checks canUnloadModule before
 * and after each of its tests, so any test that leaves an object alive or the module locked fails
 * at TearDown. The CoInitialize test expects the process-wide count to be zero when it starts and
 * brings it back to zero when it ends.
 */
#include "platform/com/ClassFactory.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Moniker.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Text.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Parvix::platform::com {
namespace {

// ---- GUIDs

TEST(Guid, TextRoundTripInBothForms) {
    // The hex digits may mix cases. Data4 takes its eight bytes in text order from the last two
    // groups: "8958" gives 0x89 and 0x58, and "8897DF39B90B" gives the other six.
    const auto guid = parseGuid("{2b033ed4-0D43-4cd2-8958-8897df39b90b}");
    ASSERT_TRUE(guid);
    EXPECT_EQ(guid->Data1, 0x2B033ED4u);
    EXPECT_EQ(guid->Data2, 0x0D43u);
    EXPECT_EQ(guid->Data3, 0x4CD2u);
    EXPECT_EQ(guid->Data4,
              (std::array<std::uint8_t, 8>{0x89, 0x58, 0x88, 0x97, 0xDF, 0x39, 0xB9, 0x0B}));
    // Formatting writes uppercase hex and adds braces unless GuidForm::Bare is asked for.
    // parseGuid accepts both forms, so the bare text parses back to an equal value.
    EXPECT_EQ(formatGuid(*guid), "{2B033ED4-0D43-4CD2-8958-8897DF39B90B}");
    EXPECT_EQ(formatGuid(*guid, GuidForm::Bare), "2B033ED4-0D43-4CD2-8958-8897DF39B90B");
    EXPECT_EQ(parseGuid(formatGuid(*guid, GuidForm::Bare)), guid);
    EXPECT_FALSE(guid->isNull());

    const GUID zero = *parseGuid("00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(zero.isNull());
    EXPECT_EQ(formatGuid(zero), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, MalformedTextsAreRefused) {
    // Each text is one flaw away from a valid form. parseGuid must give a result that tests false
    // for every one of them, with no partial parse.
    const char* const texts[] = {
        "",
        "2B033ED4-0D43-4CD2-8958-8897DF39B90",    // one digit short
        "2B033ED4-0D43-4CD2-8958-8897DF39B90B0",  // one digit more
        "{2B033ED4-0D43-4CD2-8958-8897DF39B90B",  // no closing brace
        "2B033ED4-0D43-4CD2-8958-8897DF39B90B}",  // no opening brace
        "(2B033ED4-0D43-4CD2-8958-8897DF39B90B)", // other brackets
        "2B033ED40-D43-4CD2-8958-8897DF39B90B",   // hyphen moved
        "2B033ED4-0D43-4CD2-89588-897DF39B90B",   // hyphen moved
        "2B033ED4+0D43-4CD2-8958-8897DF39B90B",   // not a hyphen
        "2B033ED4-0D43-4CD2-8958-8897DF39B90G",   // not a hex digit
        "2B033ED4-0D43-4CD2-8958-8897DF39B9 B",   // blank inside
        " 2B033ED4-0D43-4CD2-8958-8897DF39B90B",  // blank around
    };
    for (const char* text : texts) {
        EXPECT_FALSE(parseGuid(text)) << text;
    }
}

// ---- Objects and reference counts

struct IFoo : IUnknown {
    // Only Data1 differs between these IIDs, which is enough for QueryInterface to tell them
    // apart.
    static constexpr GUID iid{0x11111111, 0, 0, {}};
    virtual int foo() = 0;

protected:
    // The destructor is protected and non-virtual, so code holding only an interface pointer
    // cannot delete the object. Its lifetime ends through Release alone.
    ~IFoo() = default;
};
// Probe lists IFooEx but not IFoo. The test further down still gets IFoo from it, so the Parent
// alias is what makes the base interface reachable.
struct IFooEx : IFoo {
    static constexpr GUID iid{0x22222222, 0, 0, {}};
    using Parent = IFoo;
    virtual int fooEx() = 0;

protected:
    ~IFooEx() = default;
};
struct IBar : IUnknown {
    static constexpr GUID iid{0x33333333, 0, 0, {}};
    virtual int bar() = 0;

protected:
    ~IBar() = default;
};
// Probe offers no interface with this IID, so queries for it must fail.
const GUID kNotOffered{0x44444444, 0, 0, {}};

// Tells the test when it is deleted.
class Probe final : public ComObject<IFooEx, IBar> {
public:
    // With a null pointer the destructor has nowhere to report, so the object is deleted silently.
    explicit Probe(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~Probe() override {
        if (m_deleted) {
            *m_deleted = true;
        }
    }
    // Each method returns its own number, so a test can see which interface a pointer actually
    // reaches.
    int foo() override { return 1; }
    int fooEx() override { return 2; }
    int bar() override { return 3; }

private:
    bool* m_deleted;
};

class ComObjects : public ::testing::Test {
protected:
    // Every test leaves the module as it found it: nothing alive, nothing locked.
    void SetUp() override { ASSERT_EQ(canUnloadModule(), S_OK); }
    void TearDown() override { EXPECT_EQ(canUnloadModule(), S_OK); }
};

// A raw new starts at zero references. Trace: AddRef gives 1, then 2; held adds one for 3; AddRef
// gives 4 and Release 3; copy adds one for 4; the move hands that reference on without a count
// change. Leaving the scope releases held and moved, giving 2; then Release gives 1 and the final
// Release gives 0 and deletes.
TEST_F(ComObjects, CountsReferencesAndDeletesItselfAtZero) {
    bool deleted = false;
    Probe* raw = new Probe(&deleted);
    EXPECT_EQ(raw->AddRef(), 1u);
    EXPECT_EQ(raw->AddRef(), 2u);
    {
        // Constructing from Probe* converts to IBar* and takes its own reference rather than
        // adopting one.
        ComPtr<IBar> held(raw);
        EXPECT_EQ(raw->AddRef(), 4u);
        EXPECT_EQ(raw->Release(), 3u);
        ComPtr<IBar> copy = held;
        ComPtr<IBar> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved->bar(), 3);
    }
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_TRUE(deleted);
}

TEST_F(ComObjects, QueryInterfaceOffersEveryListedInterfaceAndItsParents) {
    ComPtr<Probe> probe = makeObject<Probe>();
    ComPtr<IBar> bar;
    ASSERT_EQ(probe.as(bar), S_OK);
    EXPECT_EQ(bar->bar(), 3);
    ComPtr<IFoo> foo;
    ASSERT_EQ(bar.as(foo), S_OK);
    EXPECT_EQ(foo->foo(), 1);
    ComPtr<IFooEx> fooEx;
    ASSERT_EQ(foo.as(fooEx), S_OK);
    EXPECT_EQ(fooEx->fooEx(), 2);
    // Four holders, one reference each.
    EXPECT_EQ(probe->AddRef(), 5u);
    EXPECT_EQ(probe->Release(), 4u);

    // IUnknown is the object's identity: the same pointer from every interface.
    ComPtr<IUnknown> fromBar;
    ComPtr<IUnknown> fromFoo;
    ASSERT_EQ(bar.as(fromBar), S_OK);
    ASSERT_EQ(foo.as(fromFoo), S_OK);
    // Both queries for IUnknown must give the same address even though they start from different
    // interfaces.
    EXPECT_EQ(fromBar, fromFoo);
}

TEST_F(ComObjects, QueryInterfaceRefusesOthersAndLeavesNoReference) {
    ComPtr<Probe> probe = makeObject<Probe>();
    // out is preset to a non-null value, so the test can show that a refused query clears it.
    void* out = probe.get();
    EXPECT_EQ(probe->QueryInterface(kNotOffered, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(probe->QueryInterface(IFoo::iid, nullptr), E_POINTER);
    // The count is back to makeObject's single reference plus this AddRef, so neither failed query
    // kept a reference.
    EXPECT_EQ(probe->AddRef(), 2u);
    EXPECT_EQ(probe->Release(), 1u);
}

TEST_F(ComObjects, ModuleStaysLoadedWhileObjectsOrLocksLive) {
    // The factory is itself a module object, so creating it is enough to keep the module loaded.
    ComPtr<IClassFactory> factory = makeObject<ClassFactory<Probe>>();
    EXPECT_EQ(canUnloadModule(), S_FALSE);
    ComPtr<IBar> bar;
    ASSERT_EQ(factory->CreateInstance(nullptr, IBar::iid, bar.putVoid()), S_OK);
    EXPECT_EQ(bar->bar(), 3);
    // The count is 2 because the factory and the Probe it created both count.
    EXPECT_EQ(moduleObjectCount(), 2u);

    // The lock count is kept apart from the object count. It holds the module loaded after every
    // object below is released.
    ASSERT_EQ(factory->LockServer(true), S_OK);
    factory.reset();
    bar.reset();
    EXPECT_EQ(moduleObjectCount(), 0u);
    EXPECT_EQ(moduleLockCount(), 1u);
    EXPECT_EQ(canUnloadModule(), S_FALSE);
    unlockModule();
    EXPECT_EQ(canUnloadModule(), S_OK);
    // An unlock without a lock cannot make a later lock count for nothing.
    unlockModule();
    // After the stray unlock the count is still zero, so this single lock brings it to one and
    // unloading is refused again.
    lockModule();
    EXPECT_EQ(canUnloadModule(), S_FALSE);
    unlockModule();
}

TEST_F(ComObjects, ClassFactoryRefusals) {
    ComPtr<IClassFactory> factory = makeObject<ClassFactory<Probe>>();
    ComPtr<Probe> outer = makeObject<Probe>();
    void* out = outer.get();
    // A non-null outer unknown asks for aggregation. The factory refuses it and clears out before
    // any object is returned.
    EXPECT_EQ(factory->CreateInstance(static_cast<IBar*>(outer.get()), IBar::iid, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // The object made for an interface it does not offer is gone again.
    EXPECT_EQ(factory->CreateInstance(nullptr, kNotOffered, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Only the factory and outer are alive. The object made for the refused interface was released
    // inside CreateInstance.
    EXPECT_EQ(moduleObjectCount(), 2u);
}

TEST(CoInitialize, IsAProcessCount) {
    ASSERT_EQ(coInitializeCount(), 0u);
    int reserved = 0;
    // A non-null reserved pointer is rejected and does not add to the count.
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A second call returns S_FALSE even with another threading model, yet it still counts. That
    // is why two CoUninitialize calls are needed to reach zero.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(coInitializeCount(), 2u);
    CoUninitialize();
    CoUninitialize();
    // This third call finds the count at zero and must leave it there. The S_OK from the next
    // CoInitializeEx shows the count did not go below zero.
    CoUninitialize();
    EXPECT_EQ(coInitializeCount(), 0u);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

// ---- Variants and dispatch

TEST(Variant, ChangeType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        VARIANT in;
        VARTYPE to;
        HRESULT hr;
        VARIANT out; // when hr is S_OK
    };
    // The rounding cases trace like this: 2147483647.5 rounds half to even up to 2147483648, which
    // is past the VT_I4 limit, while -0.4 rounds to zero and so fits VT_UI4.
    const Case cases[] = {
        // Texts to numbers, as object-tag parameters and scripts pass them.
        {VARIANT::bstr(u"0.5"), VT_R8, S_OK, VARIANT::r8(0.5)},
        {VARIANT::bstr(u" -2.25e1\t"), VT_R8, S_OK, VARIANT::r8(-22.5)},
        {VARIANT::bstr(u"+3"), VT_I4, S_OK, VARIANT::i4(3)},
        {VARIANT::bstr(u".5"), VT_R8, S_OK, VARIANT::r8(0.5)},
        {VARIANT::bstr(u"4294967295"), VT_UI4, S_OK, VARIANT::ui4(4294967295u)},
        {VARIANT::bstr(u"True"), VT_BOOL, S_OK, VARIANT::boolean(true)},
        {VARIANT::bstr(u"FALSE"), VT_I4, S_OK, VARIANT::i4(0)},
        {VARIANT::bstr(u""), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {VARIANT::bstr(u"abc"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {VARIANT::bstr(u"1.5x"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {VARIANT::bstr(u"--1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {VARIANT::bstr(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {VARIANT::bstr(u"1e999"), VT_R8, DISP_E_OVERFLOW, {}},
        // Integers round half to even and must fit.
        {VARIANT::bstr(u"2.5"), VT_I4, S_OK, VARIANT::i4(2)},
        {VARIANT::bstr(u"3.5"), VT_I4, S_OK, VARIANT::i4(4)},
        {VARIANT::r8(-2.5), VT_I4, S_OK, VARIANT::i4(-2)},
        {VARIANT::r8(2147483647.4), VT_I4, S_OK, VARIANT::i4(2147483647)},
        {VARIANT::r8(2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},
        {VARIANT::r8(-0.4), VT_UI4, S_OK, VARIANT::ui4(0)},
        {VARIANT::r8(nan), VT_I4, DISP_E_OVERFLOW, {}},
        {VARIANT::bstr(u"4294967296"), VT_UI4, DISP_E_OVERFLOW, {}},
        {VARIANT::i4(-1), VT_UI4, DISP_E_OVERFLOW, {}},
        {VARIANT::ui4(0x80000000u), VT_I4, DISP_E_OVERFLOW, {}},
        {VARIANT::ui4(640), VT_I4, S_OK, VARIANT::i4(640)},
        // Numbers to texts: '.' whatever the locale, 15 significant digits.
        {VARIANT::i4(-42), VT_BSTR, S_OK, VARIANT::bstr(u"-42")},
        {VARIANT::ui4(4000000000u), VT_BSTR, S_OK, VARIANT::bstr(u"4000000000")},
        {VARIANT::r8(0.5), VT_BSTR, S_OK, VARIANT::bstr(u"0.5")},
        {VARIANT::r8(0.1), VT_BSTR, S_OK, VARIANT::bstr(u"0.1")},
        {VARIANT::r8(1.0 / 3.0), VT_BSTR, S_OK, VARIANT::bstr(u"0.333333333333333")},
        {VARIANT::r8(1e20), VT_BSTR, S_OK, VARIANT::bstr(u"1E+20")},
        {VARIANT::boolean(true), VT_BSTR, S_OK, VARIANT::bstr(u"-1")},
        {VARIANT(), VT_BSTR, S_OK, VARIANT::bstr(u"")},
        // Booleans: true is -1, anything but 0 is true.
        {VARIANT::boolean(true), VT_I4, S_OK, VARIANT::i4(-1)},
        {VARIANT::r8(0.25), VT_BOOL, S_OK, VARIANT::boolean(true)},
        {VARIANT::i4(0), VT_BOOL, S_OK, VARIANT::boolean(false)},
        {VARIANT(), VT_I4, S_OK, VARIANT::i4(0)},
        {VARIANT::i4(7), VT_EMPTY, S_OK, VARIANT()},
        {VARIANT::i4(7), 99, E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        const std::string label = toUtf8(c.in.bstrVal()) + " vt " + std::to_string(c.in.vt()) +
                                  " -> " + std::to_string(c.to);
        // The destination starts as "untouched" so that a failed conversion can be shown to leave
        // it as it was. A success must overwrite it completely.
        VARIANT out = VARIANT::bstr(u"untouched");
        // The destination comes first, then the source, then the target type.
        EXPECT_EQ(VariantChangeType(out, c.in, c.to), c.hr) << label;
        EXPECT_EQ(out, SUCCEEDED(c.hr) ? c.out : VARIANT::bstr(u"untouched")) << label;
    }
}

// The scripting methods of the control, recording what reached them.
class DispatchCalls : public ::testing::Test {
protected:
    // Handlers append here in call order, so the test sees which calls got through and with what
    // arguments.
    std::vector<std::string> calls;
    // Each entry gives a name, its DISPID, the type each argument is converted to, and the
    // handler. The number of types is the number of arguments the call needs.
    DispatchTable table{{
        {u"SetMode",
         1,
         {VT_I4},
         [this](std::span<const VARIANT> a, VARIANT*) {
             calls.push_back("SetMode " + std::to_string(a[0].lVal()));
             return S_OK;
         }},
        {u"NavigateTo",
         3,
         {VT_R8, VT_R8, VT_R8},
         [this](std::span<const VARIANT> a, VARIANT* result) {
             calls.push_back("NavigateTo " + toUtf8(textOf(a[0])) + " " + toUtf8(textOf(a[1])) +
                             " " + toUtf8(textOf(a[2])));
             // The caller may pass a null result pointer when it needs no return value.
             if (result) {
                 *result = VARIANT::i4(7);
             }
             return S_OK;
         }},
    }};

    // Going through VT_BSTR prints numbers with '.' and up to 15 significant digits, so r8(2.25)
    // reads "2.25" and i4(-3) reads "-3".
    static std::u16string textOf(const VARIANT& v) {
        VARIANT text;
        EXPECT_EQ(VariantChangeType(text, v, VT_BSTR), S_OK);
        return text.bstrVal();
    }
};

TEST_F(DispatchCalls, NamesMatchInAsciiCaseOnly) {
    DISPID id = 0;
    EXPECT_EQ(table.idOfName(u"navigateto", id), S_OK);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(table.idOfName(u"SETMODE", id), S_OK);
    EXPECT_EQ(id, 1);
    // Names must match whole, so a prefix or an extension is unknown. U+017F, the long s, folds to
    // 's' under full Unicode rules but not under ASCII folding. Every failure also sets id to
    // DISPID_UNKNOWN.
    for (const std::u16string_view unknown : {u"SetModes", u"SetMod", u"", u"ſetMode"}) {
        id = 0;
        EXPECT_EQ(table.idOfName(unknown, id), DISP_E_UNKNOWNNAME) << toUtf8(unknown);
        EXPECT_EQ(id, DISPID_UNKNOWN);
    }
}

TEST_F(DispatchCalls, ArgumentsAreCountedAndConvertedBeforeTheCall) {
    // The text "0.5" and the integer -3 are converted to VT_R8 before NavigateTo sees them.
    const VARIANT navigate[] = {VARIANT::bstr(u"0.5"), VARIANT::i4(-3), VARIANT::r8(2.25)};
    VARIANT result;
    ASSERT_EQ(table.invoke(3, navigate, &result), S_OK);
    EXPECT_EQ(result, VARIANT::i4(7));
    // Only the first argument goes to SetMode. "0.5" becomes VT_I4 by rounding half to even, which
    // gives 0.
    ASSERT_EQ(table.invoke(1, std::span(navigate, 1), nullptr), S_OK);

    // The argument count must match exactly. A mismatch is refused before any conversion or
    // handler runs.
    EXPECT_EQ(table.invoke(3, std::span(navigate, 2), nullptr), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(table.invoke(1, {}, nullptr), DISP_E_BADPARAMCOUNT);
    const VARIANT notANumber[] = {VARIANT::bstr(u"zoom")};
    // When an argument cannot be converted, the call stops and the handler is never reached.
    EXPECT_EQ(table.invoke(1, notANumber, nullptr), DISP_E_TYPEMISMATCH);
    // DISPID 2 is not in the table.
    EXPECT_EQ(table.invoke(2, {}, nullptr), DISP_E_MEMBERNOTFOUND);

    // Only the two good calls arrived; "0.5" reached SetMode rounded to even.
    EXPECT_EQ(calls, (std::vector<std::string>{"NavigateTo 0.5 -3 2.25", "SetMode 0"}));
}

// ---- Property bags

TEST(MemoryPropertyBag, ReadsByNameInAnyCaseAndConverts) {
    ComPtr<IPropertyBag> bag = makeObject<MemoryPropertyBag>();
    ASSERT_EQ(bag->Write(u"src", VARIANT::bstr(u"first.wx4")), S_OK);
    ASSERT_EQ(bag->Write(u"_cx", VARIANT::bstr(u"640")), S_OK);
    // Names are compared ignoring ASCII case, so this write replaces the value stored under "src".
    ASSERT_EQ(bag->Write(u"SRC", VARIANT::bstr(u"image.wx4")), S_OK);

    VARIANT any;
    // A default-constructed VARIANT takes the stored value with its stored type, here the text.
    ASSERT_EQ(bag->Read(u"Src", any), S_OK);
    EXPECT_EQ(any, VARIANT::bstr(u"image.wx4"));
    // A preset type asks for conversion, so the stored text "640" arrives as VT_UI4 640.
    VARIANT extent = VARIANT::ui4(0);
    ASSERT_EQ(bag->Read(u"_CX", extent), S_OK);
    EXPECT_EQ(extent, VARIANT::ui4(640));

    VARIANT number = VARIANT::i4(5);
    // Both failures leave the destination untouched. A name that was never written gives
    // E_INVALIDARG, not a type error.
    EXPECT_EQ(bag->Read(u"src", number), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bag->Read(u"imgSource", number), E_INVALIDARG);
    EXPECT_EQ(number, VARIANT::i4(5));
}

// ---- URL monikers

ComPtr<IMoniker> urlMoniker(IMoniker* context, std::u16string_view text) {
    // EXPECT rather than ASSERT is used, so on failure the test goes on with a null moniker.
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(CreateURLMoniker(context, text, moniker.put()), S_OK);
    return moniker;
}

std::string displayName(const ComPtr<IMoniker>& moniker) {
    std::u16string name;
    EXPECT_EQ(moniker->GetDisplayName(name), S_OK);
    return toUtf8(name);
}

struct Resolution {
    const char* base;
    const char* reference;
    const char* target;
};

// RFC 3986, section 5.4: the normal examples (5.4.1), then the abnormal ones (5.4.2, with the
// strict reading of "http:g").
const Resolution kRfc3986Examples[] = {
    {"http://a/b/c/d;p?q", "g:h", "g:h"},
    {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
    {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
    {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
    {"http://a/b/c/d;p?q", "/g", "http://a/g"},
    {"http://a/b/c/d;p?q", "//g", "http://g"},
    {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
    {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
    {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
    {"http://a/b/c/d;p?q", "g#s", "http://a/b/c/g#s"},
    {"http://a/b/c/d;p?q", "g?y#s", "http://a/b/c/g?y#s"},
    {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x"},
    {"http://a/b/c/d;p?q", "g;x", "http://a/b/c/g;x"},
    {"http://a/b/c/d;p?q", "g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
    {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
    {"http://a/b/c/d;p?q", "./", "http://a/b/c/"},
    {"http://a/b/c/d;p?q", "..", "http://a/b/"},
    {"http://a/b/c/d;p?q", "../", "http://a/b/"},
    {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
    {"http://a/b/c/d;p?q", "../..", "http://a/"},
    {"http://a/b/c/d;p?q", "../../", "http://a/"},
    {"http://a/b/c/d;p?q", "../../g", "http://a/g"},

    {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
    {"http://a/b/c/d;p?q", "../../../../g", "http://a/g"},
    {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
    {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
    {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g."},
    {"http://a/b/c/d;p?q", ".g", "http://a/b/c/.g"},
    {"http://a/b/c/d;p?q", "g..", "http://a/b/c/g.."},
    {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g"},
    {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
    {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
    {"http://a/b/c/d;p?q", "g/./h", "http://a/b/c/g/h"},
    {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
    {"http://a/b/c/d;p?q", "g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
    {"http://a/b/c/d;p?q", "g?y/./x", "http://a/b/c/g?y/./x"},
    {"http://a/b/c/d;p?q", "g?y/../x", "http://a/b/c/g?y/../x"},
    {"http://a/b/c/d;p?q", "g#s/./x", "http://a/b/c/g#s/./x"},
    {"http://a/b/c/d;p?q", "g#s/../x", "http://a/b/c/g#s/../x"},
    {"http://a/b/c/d;p?q", "http:g", "http:g"},
};

// What the control meets: images next to a page on disk or on a server, and a base with an
// authority but no path.
const Resolution kPageExamples[] = {
    {"file:///home/ann/pages/view.html", "image.wx4", "file:///home/ann/pages/image.wx4"},
    {"file:///home/ann/pages/view.html", "../x/image.wx4", "file:///home/ann/x/image.wx4"},
    {"file:///home/ann/pages/view.html", "/srv/a.jp2", "file:///srv/a.jp2"},
    {"https://example.org/maps/index.html?lang=en", "tiles/a b.wx4",
     "https://example.org/maps/tiles/a b.wx4"},
    {"jpip://server:8080/images/a.jp2", "b.jp2", "jpip://server:8080/images/b.jp2"},
    {"wvxlet://server", "city.wx3", "wvxlet://server/city.wx3"},
    {"http://a/b/c/d;p?q", "wvxlet://other/x/../y.wx4", "wvxlet://other/y.wx4"},
};

TEST(UrlMoniker, ResolvesAgainstTheContextsUrl) {
    for (const auto& table : {std::span<const Resolution>(kRfc3986Examples),
                              std::span<const Resolution>(kPageExamples)}) {
        for (const Resolution& c : table) {
            const ComPtr<IMoniker> page = urlMoniker(nullptr, toUtf16(c.base));
            const ComPtr<IMoniker> target = urlMoniker(page.get(), toUtf16(c.reference));
            EXPECT_EQ(displayName(target), c.target) << c.base << " + " << c.reference;
        }
    }
}

TEST(UrlMoniker, KeepsTextsOutsideAsciiAndPassesContextFailuresOn) {
    const ComPtr<IMoniker> page = urlMoniker(nullptr, u"file:///home/Zoë/view.html");
    // Non-ASCII letters and the space come through exactly as written, with no percent-encoding in
    // the display name.
    const ComPtr<IMoniker> image = urlMoniker(page.get(), u"Bäume/karte 1.wx4");
    std::u16string name;
    ASSERT_EQ(image->GetDisplayName(name), S_OK);
    EXPECT_EQ(name, u"file:///home/Zoë/Bäume/karte 1.wx4");

    // Only GetDisplayName is overridden, since that is the only context call resolution is shown
    // to depend on.
    class BrokenMoniker final : public ComObject<IMoniker> {
    public:
        HRESULT GetDisplayName(std::u16string&) override { return E_FAIL; }
    };
    const ComPtr<IMoniker> broken = makeObject<BrokenMoniker>();
    IMoniker* out = page.get();
    // The context's failure code is passed on unchanged and out is cleared.
    EXPECT_EQ(CreateURLMoniker(broken.get(), u"a.wx4", &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(CreateURLMoniker(page.get(), u"a.wx4", nullptr), E_POINTER);
}

TEST(Text, Utf16RoundTripAndReplacement) {
    // The string covers one-, two-, three- and four-byte UTF-8 sequences. The four-byte one
    // becomes a surrogate pair in UTF-16.
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x97\xBA"; // a, ä, €, a map emoji
    EXPECT_EQ(toUtf16(text), u"aä€\U0001F5FA");
    EXPECT_EQ(toUtf8(toUtf16(text)), text);
    // Unpaired surrogates and ill-formed bytes become U+FFFD instead of failing.
    EXPECT_EQ(toUtf8(std::u16string{u'x', char16_t(0xD800), u'y', char16_t(0xDC00)}),
              "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    // The literal is split so that 'b' is not read as part of the \xAF escape. The overlong C0 AF
    // yields one replacement per byte, while the cut-off E2 82 at the end yields a single one.
    EXPECT_EQ(toUtf16("a\xC0\xAF"
                      "b\xE2\x82"),
              u"a\uFFFD\uFFFDb\uFFFD");
    // ED A0 80 would encode a surrogate, which UTF-8 forbids, so each of its three bytes becomes
    // U+FFFD.
    EXPECT_EQ(toUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

} // namespace
} // namespace Parvix::platform::com
