/*
 * Checks how a tree of ModuleTreeNode is searched and grown. The search tests share one fixture
 * tree made of a single module and two chains, while the growth tests build a node of their own
 * and compare child counts and ids. An id of 0 marks an empty node, and a negative index is
 * ignored, except by insertion, which appends.
 */
#include "engine/grid/ModuleTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {

namespace {

// The returned node is only a container: its own id stays 0, so a search for 0 can match the chain
// itself as well as an empty place inside it.
ModuleTreeNode Chain(const std::vector<std::int32_t>& ids)
{
    ModuleTreeNode chain;
    for (std::int32_t id : ids)
        chain.children.emplace_back(id);
    return chain;
}

// The root of a patch: the tracker (10), a chain 20, empty, 22, and a chain 30, 22.
struct TreeSearch : ::testing::Test
{
    ModuleTreeNode root;
    TreeSearch()
    {
        root.children.emplace_back(10);
        root.children.push_back(Chain({20, 0, 22}));
        root.children.push_back(Chain({30, 22}));
    }
    // The reference points into root.children, so it holds only until that vector changes.
    ModuleTreeNode& first() { return root.children[1]; }
};

TEST_F(TreeSearch, FindChildGivesTheParentOfTheFirstMatchDepthFirst)
{
    EXPECT_EQ(root.FindChild(10), &root);
    EXPECT_EQ(root.FindChild(20), &first()) << "a chain head's id finds its chain";
    EXPECT_EQ(root.FindChild(22), &first()) << "an id held twice finds the first";
    EXPECT_EQ(root.FindChild(30), &root.children[2]);
    EXPECT_EQ(first().FindChild(22), &first()) << "a direct child of the searched node";
    EXPECT_EQ(root.FindChild(0), &root) << "the first chain node is a child of the root";
    EXPECT_EQ(root.FindChild(99), nullptr);
}

TEST_F(TreeSearch, FindGivesTheMatchItself)
{
    EXPECT_EQ(root.Find(22), &first().children[2]);
    EXPECT_EQ(first().Find(22), &first().children[2]);
    EXPECT_EQ(root.Find(30), &root.children[2].children[0]);
    EXPECT_EQ(root.Find(99), nullptr);
}

TEST(ModuleTree, OwnIdCountsForFindButNotForFindChild)
{
    ModuleTreeNode node(7);
    node.children.emplace_back(8);
    EXPECT_EQ(node.FindChild(7), nullptr);
    EXPECT_EQ(node.Find(7), &node);
}

TEST(ModuleTree, GrowthAddsEmptyNodesUpToTheIndex)
{
    ModuleTreeNode node;
    node.children.emplace_back(5);
    // The argument is an index, not a count: index 0 already exists, so nothing is added, while
    // index 3 needs four children.
    node.EnsureChildCount(0);
    EXPECT_EQ(node.children.size(), 1u);
    node.EnsureChildCount(3);
    ASSERT_EQ(node.children.size(), 4u);
    EXPECT_EQ(node.children[0].moduleId, 5);
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ(node.children[i].moduleId, 0);
        EXPECT_TRUE(node.children[i].children.empty());
        EXPECT_GE(node.children[i].children.capacity(), 8u);
    }
    node.EnsureChildCount(-1);
    EXPECT_EQ(node.children.size(), 4u);
}

TEST(ModuleTree, InsertChildInsertsOrAppends)
{
    // The ids go from {9, 1, 2} to {9, 1, 8, 2}; then 4 equals the size, and 40 and -1 are out of
    // range, so 7, 6 and 5 are appended in turn.
    ModuleTreeNode node = Chain({1, 2});
    node.InsertChild(0).moduleId = 9;
    node.InsertChild(2).moduleId = 8;
    node.InsertChild(4).moduleId = 7;  // at the end
    node.InsertChild(40).moduleId = 6; // past the end
    node.InsertChild(-1).moduleId = 5;
    std::vector<std::int32_t> ids;
    for (const ModuleTreeNode& c : node.children)
        ids.push_back(c.moduleId);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{9, 1, 8, 2, 7, 6, 5}));
}

TEST(ModuleTree, SetChildFillsTheGapAndReplacesTheSubTree)
{
    ModuleTreeNode node;
    node.children.push_back(Chain({4, 4}));
    node.SetChild(5, 33);
    ASSERT_EQ(node.children.size(), 6u);
    EXPECT_EQ(node.children[5].moduleId, 33);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(node.children[i].moduleId, 0);
    EXPECT_EQ(node.children[0].children.size(), 2u);
    // Filling the gap left child 0 and its two children alone; setting child 0 itself drops them.
    node.SetChild(0, 12);
    EXPECT_EQ(node.children[0].moduleId, 12);
    EXPECT_TRUE(node.children[0].children.empty());
    node.SetChild(-2, 1);
    EXPECT_EQ(node.children.size(), 6u);
}

} // namespace

} // namespace ambrin
