// VemoFSTreap: the storage and the split and merge of a treap whose nodes live in one vector and
// refer to each other by index, for the container's index of free blocks.
// Node has int32_t left and right and uint32_t priority; Derived supplies
//   static bool before(const Node& node, const Key& key)  the node is ordered before the key,
//   void update(int32_t t)                                 recomputes t's aggregate from its children.
#pragma once

#include <cstdint>
#include <vector>

template <class Node, class Derived>
class VemoFSTreap {
protected:
    // Stores the node (its priority and links are set here) and answers its index.
    int32_t make_node(Node node) {
        // xorshift32: the priorities only need to look random to keep the tree shallow.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        node.priority = seed;
        node.left = node.right = -1;
        if (!unused.empty()) {
            const int32_t t = unused.back();
            unused.pop_back();
            nodes[size_t(t)] = node;
            return t;
        }
        nodes.push_back(node);
        return int32_t(nodes.size() - 1);
    }

    void free_node(int32_t t) { unused.push_back(t); }

    // Splits t into the nodes ordered before key and the rest.
    template <class Key>
    void split(int32_t t, const Key& key, int32_t& low, int32_t& high) {
        if (t < 0) {
            low = high = -1;
            return;
        }
        int32_t l, h;
        if (Derived::before(nodes[size_t(t)], key)) {
            split(nodes[size_t(t)].right, key, l, h);
            nodes[size_t(t)].right = l;
            low = t;
            high = h;
        } else {
            split(nodes[size_t(t)].left, key, l, h);
            nodes[size_t(t)].left = h;
            low = l;
            high = t;
        }
        static_cast<Derived*>(this)->update(t);
    }

    // Puts node x (from make_node, ordered at key) into the subtree t and answers the subtree's
    // new root. It goes down one path to where its priority places it, and only the part below
    // that is split: a split of the whole tree and two merges would walk three paths from the
    // root, and a path through a large tree is a cache miss a node.
    template <class Key>
    int32_t insert_at(int32_t t, int32_t x, const Key& key) {
        if (t < 0) return x;
        if (nodes[size_t(x)].priority > nodes[size_t(t)].priority) {
            int32_t low, high;
            split(t, key, low, high);
            nodes[size_t(x)].left = low;
            nodes[size_t(x)].right = high;
            static_cast<Derived*>(this)->update(x);
            return x;
        }
        if (Derived::before(nodes[size_t(t)], key)) {
            const int32_t right = insert_at(nodes[size_t(t)].right, x, key);
            nodes[size_t(t)].right = right;
        } else {
            const int32_t left = insert_at(nodes[size_t(t)].left, x, key);
            nodes[size_t(t)].left = left;
        }
        static_cast<Derived*>(this)->update(t);
        return t;
    }

    // Removes from the subtree t the node on the path to key for which is_it answers true (its
    // children are merged into its place) and answers the subtree's new root; erased tells
    // whether there was one.
    template <class Key, class Match>
    int32_t erase_at(int32_t t, const Key& key, const Match& is_it, bool& erased) {
        if (t < 0) return t;
        if (is_it(nodes[size_t(t)])) {
            const int32_t rest = merge(nodes[size_t(t)].left, nodes[size_t(t)].right);
            free_node(t);
            erased = true;
            return rest;
        }
        if (Derived::before(nodes[size_t(t)], key)) {
            const int32_t right = erase_at(nodes[size_t(t)].right, key, is_it, erased);
            nodes[size_t(t)].right = right;
        } else {
            const int32_t left = erase_at(nodes[size_t(t)].left, key, is_it, erased);
            nodes[size_t(t)].left = left;
        }
        if (erased) static_cast<Derived*>(this)->update(t);
        return t;
    }

    // Joins two trees whose nodes in a are all ordered before those in b.
    int32_t merge(int32_t a, int32_t b) {
        if (a < 0) return b;
        if (b < 0) return a;
        if (nodes[size_t(a)].priority > nodes[size_t(b)].priority) {
            const int32_t right = merge(nodes[size_t(a)].right, b);
            nodes[size_t(a)].right = right;
            static_cast<Derived*>(this)->update(a);
            return a;
        }
        const int32_t left = merge(a, nodes[size_t(b)].left);
        nodes[size_t(b)].left = left;
        static_cast<Derived*>(this)->update(b);
        return b;
    }

    std::vector<Node> nodes;
    std::vector<int32_t> unused;
    int32_t root = -1;
    uint32_t seed = 0x9E3779B9u;
};
