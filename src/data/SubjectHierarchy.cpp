#include "data/SubjectHierarchy.h"

#include "data/Database.h"

#include <algorithm>

namespace qakb {

SubjectHierarchy::SubjectHierarchy(QVector<Subject> subjects) : m_subjects(std::move(subjects))
{
    const int n = int(m_subjects.size());
    m_parent.fill(-1, n);
    m_children.resize(n);
    m_byId.reserve(n);
    for (int i = 0; i < n; ++i)
        m_byId.insert(m_subjects.at(i).id, i);
    // Parent links and child lists; children come in index order already.
    for (int i = 0; i < n; ++i) {
        const int p = m_byId.value(m_subjects.at(i).parentId, -1);
        if (p >= 0 && p != i) {
            m_parent[i] = p;
            m_children[p].append(i);
        } else if (p == i) {
            m_loopCuts.append(m_subjects.at(i).id); // its own parent: a loop of one
        }
    }
    // Everything below a root is reached; what is left hangs in or under a loop.
    QVector<bool> reached(n, false);
    auto reachFrom = [&](int start) {
        QVector<int> stack{start};
        while (!stack.isEmpty()) {
            const int node = stack.takeLast();
            reached[node] = true;
            for (int c : std::as_const(m_children[node])) {
                if (!reached[c])
                    stack.append(c);
            }
        }
    };
    for (int i = 0; i < n; ++i) {
        if (m_parent[i] < 0)
            reachFrom(i);
    }
    for (int i = 0; i < n; ++i) {
        if (reached[i])
            continue;
        // Walk up until a node repeats: that node lies on the loop.
        QVector<bool> seen(n, false);
        int node = i;
        while (!seen[node]) {
            seen[node] = true;
            node = m_parent[node];
        }
        int cut = node;
        for (int m = m_parent[node]; m != node; m = m_parent[m])
            cut = std::min(cut, m);
        m_children[m_parent[cut]].removeOne(cut);
        m_parent[cut] = -1;
        m_loopCuts.append(m_subjects.at(cut).id);
        reachFrom(cut);
    }
    for (int i = 0; i < n; ++i) {
        if (m_parent[i] < 0)
            m_roots.append(i);
    }
    std::sort(m_loopCuts.begin(), m_loopCuts.end(), [this](qint64 a, qint64 b) { return nodeOf(a) < nodeOf(b); });
}

SubjectHierarchy SubjectHierarchy::read(Database &db)
{
    QVector<Subject> subjects;
    Statement st = db.prepare(
        QStringLiteral("SELECT SubID, Parent, ItemOrder, Title FROM Subject ORDER BY Parent, ItemOrder%1, SubID")
            .arg(db.dialect().nullsFirst()));
    while (st.step())
        subjects.append({st.int64(0), st.int64(1), st.value(2), st.text(3)});
    return SubjectHierarchy(std::move(subjects));
}

int SubjectHierarchy::depth(int node) const
{
    int d = 0;
    for (int p = m_parent.at(node); p >= 0; p = m_parent.at(p))
        ++d;
    return d;
}

QVector<int> SubjectHierarchy::preorder(int node) const
{
    QVector<int> out;
    QVector<int> stack;
    if (node >= 0) {
        stack.append(node);
    } else {
        out.reserve(size());
        for (int r = int(m_roots.size()) - 1; r >= 0; --r)
            stack.append(m_roots.at(r));
    }
    while (!stack.isEmpty()) {
        const int current = stack.takeLast();
        out.append(current);
        const QVector<int> &kids = m_children.at(current);
        for (int k = int(kids.size()) - 1; k >= 0; --k)
            stack.append(kids.at(k));
    }
    return out;
}

QVector<qint64> SubjectHierarchy::branchIds(qint64 id) const
{
    QVector<qint64> ids;
    const int node = nodeOf(id);
    if (node < 0)
        return ids;
    const QVector<int> nodes = preorder(node);
    ids.reserve(nodes.size());
    for (int n : nodes)
        ids.append(m_subjects.at(n).id);
    return ids;
}

QVector<int> SubjectHierarchy::pathTo(qint64 id) const
{
    QVector<int> path;
    for (int n = nodeOf(id); n >= 0; n = m_parent.at(n))
        path.prepend(n);
    return path;
}

} // namespace qakb
