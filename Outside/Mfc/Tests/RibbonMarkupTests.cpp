// Ribbon markup read without a window: what a bar takes from it, and markup it refuses.

#include <Outside/Mfc/AfxRibbonBar.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes the length along with the pointer, so the empty string in the refusal test arrives as a
// length of 0.
BOOL Load(CMFCRibbonBar& bar, const std::string& markup) { return bar.LoadFromXML(markup.data(), markup.size()); }

// A button whose sub-items nest `levels` deep below it.
std::string NestedButton(int levels) {
    // Each pass puts its closing tags in front of those already collected, so they end up in the
    // reverse order of the opening ones. With levels = 2 the button 100 holds 200, which holds
    // 201; with 0 it stands alone.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<ELEMENTS><ELEMENT><ELEMENT_NAME>Button</ELEMENT_NAME><ID><VALUE>" + std::to_string(200 + i) +
                "</VALUE></ID>";
        close = "</ELEMENT></ELEMENTS>" + close;
    }
    return "<AFX_RIBBON><RIBBON_BAR><CATEGORIES><CATEGORY><NAME>Home</NAME><PANELS><PANEL><NAME>P</NAME>"
           "<ELEMENTS><ELEMENT><ELEMENT_NAME>Button</ELEMENT_NAME><ID><VALUE>100</VALUE></ID>" +
           open + close + "</ELEMENT></ELEMENTS></PANEL></PANELS></CATEGORY></CATEGORIES></RIBBON_BAR></AFX_RIBBON>";
}

// Follows the first sub-item at each level, which is enough because NestedButton makes one per
// level. Null, another kind of element or a button without sub-items counts as 0, so a button over
// one childless button gives 1.
int SubItemDepth(CMFCRibbonBaseElement* element) {
    auto* button = dynamic_cast<CMFCRibbonButton*>(element);
    if (button == nullptr || button->GetSubItemCount() == 0)
        return 0;
    return 1 + SubItemDepth(button->GetSubItem(0));
}

TEST(RibbonMarkup, CategoriesPanelsAndElementsComeFromTheMarkup) {
    CMFCRibbonBar bar;
    ASSERT_TRUE(Load(bar, "<?xml version=\"1.0\"?><!-- a ribbon --><AFX_RIBBON><RIBBON_BAR>"
                          "<CATEGORIES><CATEGORY><NAME> Home </NAME><PANELS>"
                          "<PANEL><NAME>Edit</NAME><ELEMENTS>"
                          "<ELEMENT><ELEMENT_NAME>Button</ELEMENT_NAME><ID><VALUE>0x20</VALUE></ID><TEXT>Cut &amp; "
                          "paste</TEXT></ELEMENT>"
                          "<ELEMENT><ELEMENT_NAME>ComboBox</ELEMENT_NAME><ID><VALUE>33</VALUE></ID>"
                          "<ITEMS><ITEM>one</ITEM><ITEM>two</ITEM></ITEMS><SELECTED>1</SELECTED></ELEMENT>"
                          "<ELEMENT><ELEMENT_NAME>Unknown</ELEMENT_NAME></ELEMENT>"
                          "</ELEMENTS></PANEL><PANEL><NAME>View</NAME></PANEL></PANELS></CATEGORY></CATEGORIES>"
                          "<QAT_ELEMENTS><ITEM><ID><VALUE>32</VALUE></ID></ITEM>"
                          "<ITEM><ID><VALUE>34</VALUE></ID><VISIBLE>FALSE</VISIBLE></ITEM></QAT_ELEMENTS>"
                          "</RIBBON_BAR></AFX_RIBBON>"));
    ASSERT_EQ(bar.GetCategoryCount(), 1);
    CMFCRibbonCategory* home = bar.GetCategory(0);
    ASSERT_EQ(home->GetPanelCount(), 2);
    CMFCRibbonPanel* edit = home->GetPanel(0);
    // The markup lists three elements; the one named Unknown is dropped without failing the load,
    // and the combo box is therefore the second and last.
    ASSERT_EQ(edit->GetCount(), 2);
    EXPECT_EQ(edit->GetElement(0)->GetID(), 0x20u);
    EXPECT_EQ(CString(edit->GetElement(0)->GetText()), CString::FromUtf8("Cut & paste"));
    auto* combo = dynamic_cast<CMFCRibbonComboBox*>(edit->GetElement(1));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(home->GetPanel(1)->GetCount(), 0);
}

TEST(RibbonMarkup, SubItemsNestEightDeepAndDeeperOnesAreLeftOut) {
    CMFCRibbonBar bar;
    // Ten levels give the ids 200 to 209 below button 100. The count starts below button 100, so 8
    // means that 200 to 207 were kept, while the load still succeeds.
    ASSERT_TRUE(Load(bar, NestedButton(10)));
    EXPECT_EQ(SubItemDepth(bar.GetCategory(0)->GetPanel(0)->GetElement(0)), 8);
}

TEST(RibbonMarkup, MarkupThatIsNotARibbonIsRefusedAndLeavesTheBarAsItWas) {
    CMFCRibbonBar bar;
    // One category is loaded first, so that a refused load which emptied the bar would show as a
    // count of 0. All the bad markups then run against this same bar.
    ASSERT_TRUE(Load(bar, NestedButton(0)));
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "<E>";
    for (int i = 0; i < 100; ++i)
        deep += "</E>";
    for (const std::string& markup : {std::string("<AFX_RIBBON><RIBBON_BAR>"), std::string("not markup"),
                                      std::string("<RIBBON_BAR/>"), std::string("<AFX_RIBBON/>"), std::string(),
                                      // Nesting far beyond any ribbon is refused before the parser sees it.
                                      "<AFX_RIBBON><RIBBON_BAR>" + deep + "</RIBBON_BAR></AFX_RIBBON>"}) {
        EXPECT_FALSE(Load(bar, markup)) << markup.substr(0, 40);
        EXPECT_EQ(bar.GetCategoryCount(), 1) << markup.substr(0, 40);
    }
}

} // namespace
