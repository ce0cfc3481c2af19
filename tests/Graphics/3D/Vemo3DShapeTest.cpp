/*
 * Tests for Vemo3DShape. The helper fill builds a small shape: four points, two normals, two
 * triangles, one collision sphere and two bounding spheres. Each OperationCase runs on its own
 * freshly filled shape with a CountingSlave attached. The case's check then inspects the shape,
 * and the slave's count of notifications is compared with the case's told value. Separate tests
 * cover assignment, material and texture lock counting, and the deletion of slaves when a shape is
 * purged or destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"
#include "Graphics/Canvas/VemoCanvas.h"

namespace {

// Builds a sphere whose centre has w set to 1, so comparisons with spheres the shape produces
// include w.
VemoSphere sphere(float x, float y, float z, float r) {
    VemoSphere s;
    s.center = Vemo3DPoint(x, y, z, 1);
    s.radius = r;
    return s;
}

// Every triangle gets the fixed normal (0,0,1), which the rotate case turns and then checks.
Vemo3DPolygon triangle(VemoULong a, VemoULong b, VemoULong c, uint16_t flags = 0) {
    Vemo3DPolygon p;
    p.set_triangle();
    p.set_point(0, a, true);
    p.set_point(1, b, true);
    p.set_point(2, c, true);
    p.flags = flags;
    p.normal = Vemo3DVector(0, 0, 1);
    return p;
}

// Four points, point 3 alone far away; polygon 0 (selected) uses points 0 to 2, polygon 1 uses 3.
void fill(Vemo3DShape& s) {
    // Point 3 has w 0.5 so the cases can check which operations keep w. Its distance from the
    // others makes the box of all points run from 0 to 10 on each axis.
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(2, 0, 0), Vemo3DPoint(0, 4, 0), Vemo3DPoint(10, 10, 10, 0.5f)};
    s.normals = {Vemo3DVector(0, 0, 1), Vemo3DVector(0, 1, 0)};
    s.polygons = {triangle(0, 1, 2, Vemo3DPolygon::selected), triangle(3, 3, 3)};
    s.coll_spheres = {sphere(1, 1, 1, 2)};
    // The box of points 0 to 2 spans x 0..2, y 0..4 and z 0, so its centre is (1,2,0), the centre
    // given here.
    s.bsphere = sphere(1, 2, 0, 3);
    s.global_bsphere = sphere(0, 0, 0, 5);
}

// Uses an absolute tolerance of 1e-5 on each axis, for results that go through sin and cos.
bool near3(float x, float y, float z, float ex, float ey, float ez) {
    return std::fabs(x - ex) < 1e-5f && std::fabs(y - ey) < 1e-5f && std::fabs(z - ez) < 1e-5f;
}

struct OperationCase {
    std::string name;
    std::function<void(Vemo3DShape&)> run;
    std::function<void(const Vemo3DShape&)> check;
    // Compared with CountingSlave::told after run and check have both finished.
    int told;  // write locks that ended: each tells the slaves once, read locks tell nobody
};

}  // namespace

// A default shape has no list contents, zeroed bounding spheres, a global sphere whose centre w is
// 1, and compression level 6. db_builder must yield an object that casts to Vemo3DShape.
TEST(Vemo3DShape, NewShapeIsEmpty) {
    Vemo3DShape s;
    EXPECT_TRUE(shape_is_empty(s));
    EXPECT_EQ(s.bsphere, sphere(0, 0, 0, 0));
    EXPECT_EQ(s.global_bsphere.center.w, 1.0f);
    EXPECT_EQ(s.compression_level, 6);
    std::unique_ptr<VemoDBObject> built(Vemo3DShape::db_builder());
    EXPECT_NE(dynamic_cast<Vemo3DShape*>(built.get()), nullptr);
}

TEST(Vemo3DShape, SimpleOperationsFollowTheirExamples) {
    const std::vector<OperationCase> cases = {
        {"add_vertex finds an equal point, w not compared",
         [](Vemo3DShape& s) { EXPECT_EQ(s.add_vertex(Vemo3DPoint(10, 10, 10, 3)), 3u); },
         [](const Vemo3DShape& s) {
             // The search matches (10,10,10,3) to point 3 even though w differs, and point 3 keeps
             // its own w of 0.5.
             EXPECT_EQ(s.points.size(), 4u);
             EXPECT_EQ(s.points[3].w, 0.5f);
         },
         1},
        {"add_vertex appends a new point with its own w",
         [](Vemo3DShape& s) { EXPECT_EQ(s.add_vertex(Vemo3DPoint(10, 10, 11, 7)), 4u); },
         [](const Vemo3DShape& s) {
             // (10,10,11) matches nothing, so it goes on the end at index 4 with the w it was
             // given.
             ASSERT_EQ(s.points.size(), 5u);
             EXPECT_EQ(s.points[4], Vemo3DPoint(10, 10, 11, 7));
         },
         1},
        {"translate moves points and every centre",
         [](Vemo3DShape& s) { s.translate(1, -1, 2); },
         [](const Vemo3DShape& s) {
             // With the offset (1,-1,2), point 1 moves from (2,0,0) to (3,-1,2) and the collision
             // sphere from (1,1,1) to (2,0,3). Radii and normals stay as they were.
             EXPECT_EQ(s.points[1], Vemo3DPoint(3, -1, 2));
             EXPECT_EQ(s.points[3], Vemo3DPoint(11, 9, 12, 0.5f));
             EXPECT_EQ(s.coll_spheres[0], sphere(2, 0, 3, 2));
             EXPECT_EQ(s.bsphere, sphere(2, 1, 2, 3));
             EXPECT_EQ(s.global_bsphere, sphere(1, -1, 2, 5));
             EXPECT_TRUE(same_vector(s.normals[1], Vemo3DVector(0, 1, 0)));
         },
         1},
        {"scale by 2, -1, 0.5 doubles every radius",
         [](Vemo3DShape& s) { s.scale(2, -1, 0.5f); },
         [](const Vemo3DShape& s) {
             // Point 2 at (0,4,0) becomes (0,-4,0). The collision centre (1,1,1) becomes
             // (2,-1,0.5), and its radius goes from 2 to 4 because the largest absolute factor is
             // 2.
             EXPECT_EQ(s.points[2], Vemo3DPoint(0, -4, 0));
             EXPECT_EQ(s.coll_spheres[0], sphere(2, -1, 0.5f, 4));
             EXPECT_EQ(s.bsphere, sphere(2, -2, 0, 6));
             EXPECT_EQ(s.global_bsphere.radius, 10.0f);
         },
         1},
        // Mirrored shapes: radii grow by the largest absolute factor, so that the spheres still
        // hold the points.
        {"scale by -2, -3, -1 triples every radius",
         [](Vemo3DShape& s) { s.scale(-2, -3, -1); },
         [](const Vemo3DShape& s) {
             // The largest absolute factor is 3, so the radii 2, 3 and 5 become 6, 9 and 15.
             EXPECT_EQ(s.coll_spheres[0].radius, 6.0f);
             EXPECT_EQ(s.bsphere.radius, 9.0f);
             EXPECT_EQ(s.global_bsphere.radius, 15.0f);
         },
         1},
        {"scale by -3, 1, 1 triples every radius",
         [](Vemo3DShape& s) { s.scale(-3, 1, 1); },
         [](const Vemo3DShape& s) {
             // Only x is mirrored, yet the factor 3 still triples each radius. The collision
             // centre (1,1,1) becomes (-3,1,1).
             EXPECT_EQ(s.coll_spheres[0], sphere(-3, 1, 1, 6));
             EXPECT_EQ(s.bsphere, sphere(-3, 2, 0, 9));
             EXPECT_EQ(s.global_bsphere.radius, 15.0f);
         },
         1},
        {"rotate by one radian about X turns points and normals",
         [](Vemo3DShape& s) { s.rotate(1, 0, 0); },
         [](const Vemo3DShape& s) {
             // A turn about X maps (0,4,0) to (0, 4cos1, -4sin1) and the normal (0,0,1) to (0,
             // sin1, cos1). The radius and point 3's w are left unchanged.
             const float c = float(std::cos(1.0)), n = float(std::sin(1.0));
             EXPECT_TRUE(near3(s.points[2].x, s.points[2].y, s.points[2].z, 0, 4 * c, -4 * n));
             EXPECT_TRUE(near3(s.normals[0].x, s.normals[0].y, s.normals[0].z, 0, n, c));
             EXPECT_TRUE(near3(s.polygons[0].normal.x, s.polygons[0].normal.y, s.polygons[0].normal.z, 0, n, c));
             EXPECT_TRUE(near3(s.bsphere.center.x, s.bsphere.center.y, s.bsphere.center.z, 1, 2 * c, -2 * n));
             EXPECT_EQ(s.bsphere.radius, 3.0f);
             EXPECT_EQ(s.points[3].w, 0.5f);
         },
         1},
        {"inv_rotate with the negated angles undoes rotate",
         [](Vemo3DShape& s) {
             // Two changing calls, so the slave is told twice.
             s.rotate(1, 2, 3);
             s.inv_rotate(-1, -2, -3);
         },
         [](const Vemo3DShape& s) {
             EXPECT_TRUE(near3(s.points[3].x, s.points[3].y, s.points[3].z, 10, 10, 10));
             EXPECT_TRUE(near3(s.normals[1].x, s.normals[1].y, s.normals[1].z, 0, 1, 0));
             EXPECT_TRUE(near3(s.coll_spheres[0].center.x, s.coll_spheres[0].center.y, s.coll_spheres[0].center.z,
                               1, 1, 1));
         },
         2},
        {"center puts the box centre at the origin",
         [](Vemo3DShape& s) { s.center(); },
         [](const Vemo3DShape& s) {
             // The box of all points is 0..10 on each axis, so (5,5,5) is subtracted. Point 0 goes
             // to (-5,-5,-5) and the bounding sphere from (1,2,0) to (-4,-3,-5).
             EXPECT_EQ(s.points[0], Vemo3DPoint(-5, -5, -5));
             EXPECT_EQ(s.points[3], Vemo3DPoint(5, 5, 5, 0.5f));
             EXPECT_EQ(s.bsphere, sphere(-4, -3, -5, 3));
         },
         1},
        {"find_center_offset over all points",
         [](Vemo3DShape& s) {
             // The 9s are overwritten with the box centre. A query only, so the slave is told
             // nothing.
             float x = 9, y = 9, z = 9;
             s.find_center_offset(x, y, z);
             EXPECT_EQ(x, 5.0f);
             EXPECT_EQ(y, 5.0f);
             EXPECT_EQ(z, 5.0f);
         },
         [](const Vemo3DShape&) {}, 0},
        {"find_center_offset over the selected polygons keeps w",
         [](Vemo3DShape& s) {
             // Polygon 0 alone is selected, so its box gives (1,2,0). With false, all points give
             // (5,5,5). In both calls the point's w of 0.25 survives.
             Vemo3DPoint c(9, 9, 9, 0.25f);
             s.find_center_offset(c, true);
             EXPECT_EQ(c, Vemo3DPoint(1, 2, 0, 0.25f));
             s.find_center_offset(c, false);
             EXPECT_EQ(c, Vemo3DPoint(5, 5, 5, 0.25f));
         },
         [](const Vemo3DShape&) {}, 0},
        {"find_sphere around the selected polygons' points",
         [](Vemo3DShape& s) {
             // Points (0,0,0), (2,0,0) and (0,4,0) all lie the same distance, root 5, from
             // (1,2,0). The radius is that distance as quick_magnitude computes it.
             VemoSphere found = sphere(7, 7, 7, 7);
             s.find_sphere(found, true);
             EXPECT_EQ(found.center, Vemo3DPoint(1, 2, 0));
             EXPECT_EQ(found.radius, (Vemo3DPoint(0, 4, 0) - Vemo3DPoint(1, 2, 0)).quick_magnitude());
         },
         [](const Vemo3DShape&) {}, 0},
        {"set_two_sided on and off",
         [](Vemo3DShape& s) {
             // The two-sided bit has value 2 and is added on top of the selected bit 1. Switching
             // it off later clears only that bit.
             s.set_two_sided(true);
             EXPECT_EQ(s.polygons[0].flags, 3);
             EXPECT_EQ(s.polygons[1].flags, 2);
             s.set_two_sided(false);
         },
         [](const Vemo3DShape& s) {
             EXPECT_EQ(s.polygons[0].flags, 1);
             EXPECT_EQ(s.polygons[1].flags, 0);
         },
         2},
        {"set_material moves every polygon's lock",
         [](Vemo3DShape& s) {
             // Each polygon holds its own lock on the material, so two polygons give a count of 2,
             // and passing nullptr releases both.
             static Vemo3DMaterial m;
             s.set_material(&m);
             EXPECT_EQ(m.db_locked_count, 2);
             s.set_material(nullptr);
             EXPECT_EQ(m.db_locked_count, 0);
         },
         [](const Vemo3DShape& s) { EXPECT_EQ(s.polygons[0].get_material(), nullptr); }, 2},
        {"write_class reads only",
         [](Vemo3DShape& s) {
             // Writing out the shape produces more than 66 bytes and takes no write lock, so told
             // stays 0.
             VemoMemStream out;
             s.write_class(out);
             EXPECT_GT(out.getsize(), 66u);
         },
         [](const Vemo3DShape&) {}, 0},
        {"select_all", [](Vemo3DShape& s) { s.select_all(); },
         [](const Vemo3DShape& s) { EXPECT_EQ(s.polygons[1].flags, 1); }, 1},
        {"deselect_all", [](Vemo3DShape& s) { s.deselect_all(); },
         [](const Vemo3DShape& s) { EXPECT_EQ(s.polygons[0].flags, 0); }, 1},
        {"approximate size counts the lists",
         [](Vemo3DShape& s) {
             // The expected size is the object itself plus each element of the points, polygons,
             // collision spheres and normals lists. Calling through the VemoEngineImplementation
             // reference must give the same figure.
             const VemoLong expected = VemoLong(sizeof(Vemo3DShape) + 4 * sizeof(Vemo3DPoint) +
                                                2 * sizeof(Vemo3DPolygon) + sizeof(VemoSphere) +
                                                2 * sizeof(Vemo3DVector));
             EXPECT_EQ(s.get_approximate_size(), expected);
             EXPECT_EQ(static_cast<VemoEngineImplementation&>(s).get_approximate_size(), expected);
         },
         [](const Vemo3DShape&) {}, 0},
        {"purge keeps both spheres",
         [](Vemo3DShape& s) {
             // Setting flags first shows purge still empties the shape while leaving both bounding
             // spheres alone.
             s.flags = 3;
             s.purge();
         },
         [](const Vemo3DShape& s) {
             EXPECT_TRUE(shape_is_empty(s));
             EXPECT_EQ(s.bsphere, sphere(1, 2, 0, 3));
             EXPECT_EQ(s.global_bsphere, sphere(0, 0, 0, 5));
         },
         0},
    };

    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        int deaths = 0;
        Vemo3DShape s;
        fill(s);
        // The slave is not deleted here. The shape deletes it when it is purged or destroyed, and
        // that increments deaths.
        auto* slave = new CountingSlave(&engine, &s, &deaths);
        c.run(s);
        c.check(s);
        // Every case must leave the shape with no lock held.
        EXPECT_EQ(s.lock_count, 0);
        // rfind at position 0 tests whether the name starts with "purge".
        if (c.name.rfind("purge", 0) == 0) {
            EXPECT_EQ(deaths, 1) << "purge deletes the slaves";
        } else {
            ASSERT_EQ(deaths, 0);
            EXPECT_EQ(slave->told, c.told);
        }
    }
}

// With no points the centre offset is the origin.
TEST(Vemo3DShape, EmptyCentreIsTheOrigin) {
    Vemo3DShape s;
    float x = 1, y = 1, z = 1;
    s.find_center_offset(x, y, z);
    EXPECT_TRUE(near3(x, y, z, 0, 0, 0));
    VemoSphere found = sphere(3, 3, 3, 3);
    // A point used by no polygon leaves find_sphere at the origin with radius 0, so only points
    // reached through polygons count.
    s.points.push_back(Vemo3DPoint(8, 8, 8));
    s.find_sphere(found, false);
    EXPECT_EQ(found.center, Vemo3DPoint(0, 0, 0));
    EXPECT_EQ(found.radius, 0.0f);
    // A vertex naming no point is passed over.
    s.polygons.push_back(triangle(0, 5, 0));
    s.find_sphere(found, false);
    EXPECT_EQ(found.center, Vemo3DPoint(8, 8, 8));
    EXPECT_EQ(found.radius, 0.0f);
}

// Assignment copies the lists and the locks they hold, but leaves the database part and the slaves
// behind.
TEST(Vemo3DShape, AssignmentTakesListsAndDropsSlaves) {
    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    int source_deaths = 0, target_deaths = 0;
    VemoCanvas canvas;
    Vemo3DMaterial material;
    Vemo3DShape source;
    fill(source);
    source.flags = 0x11;
    // Each of source's two polygons locks the material, for a count of 2. The single pass below
    // locks the canvas once.
    source.set_material(&material);
    source.extra_pass_sets.resize(1);
    source.extra_pass_sets[0].passes.emplace_back().set_texture(&canvas);
    source.compression_level = 3;
    auto* source_slave = new CountingSlave(&engine, &source, &source_deaths);

    Vemo3DShape target;
    target.compression_level = 1;
    target.points.push_back(Vemo3DPoint(1, 1, 1));
    new CountingSlave(&engine, &target, &target_deaths);
    // Target's own slave is deleted. The copied polygons and pass add locks, bringing the material
    // to 4 and the canvas to 2, and source's slave is told nothing.
    target = source;
    EXPECT_EQ(target_deaths, 1);
    EXPECT_TRUE(target.slaves.empty());
    EXPECT_EQ(target.lock_count, 0);
    expect_same_shape(target, source);
    EXPECT_EQ(target.compression_level, 1) << "nothing of the database part is copied";
    EXPECT_EQ(material.db_locked_count, 4);
    EXPECT_EQ(canvas.db_locked_count, 2);
    EXPECT_EQ(source_deaths, 0);
    EXPECT_EQ(source_slave->told, 0);
    EXPECT_EQ(source.lock_count, 0);

    const Vemo3DShape& same = target;
    // Self assignment must neither drop nor double the locks.
    target = same;
    EXPECT_EQ(target.polygons.size(), 2u) << "assigning a shape to itself changes nothing";
    EXPECT_EQ(material.db_locked_count, 4);

    // Purging target releases only target's locks, leaving source's 2 and 1.
    target.purge();
    EXPECT_EQ(material.db_locked_count, 2);
    EXPECT_EQ(canvas.db_locked_count, 1);
    source.set_material(nullptr);
    source.extra_pass_sets.clear();
    EXPECT_EQ(material.db_locked_count, 0);
    EXPECT_EQ(canvas.db_locked_count, 0);
}

TEST(Vemo3DShape, SetMaterialMovesLocks) {
    Vemo3DMaterial a, b;
    {
        Vemo3DShape s;
        fill(s);
        s.set_material(&a);
        EXPECT_EQ(a.db_locked_count, 2);
        // Setting the same material again leaves the count at 2, with no second lock per polygon.
        s.set_material(&a);
        EXPECT_EQ(a.db_locked_count, 2);
        s.set_material(&b);
        EXPECT_EQ(a.db_locked_count, 0);
        EXPECT_EQ(b.db_locked_count, 2);
        s.polygons.reserve(100);  // growth moves the polygons
        // A copied polygon takes its own lock (3) and an erased one gives its lock up (2). At the
        // end of the scope the shape's destruction releases the rest.
        s.polygons.push_back(s.polygons[0]);
        EXPECT_EQ(b.db_locked_count, 3);
        s.polygons.erase(s.polygons.begin());
        EXPECT_EQ(b.db_locked_count, 2);
    }
    EXPECT_EQ(b.db_locked_count, 0);
}

TEST(Vemo3DShape, PassLocksFollowHolders) {
    VemoCanvas a, b;
    VemoExtraTexturePass p;
    // A new pass has address_mode 1, color_op 1 and no texture.
    EXPECT_EQ(p.address_mode, 1);
    EXPECT_EQ(p.color_op, 1);
    EXPECT_EQ(p.get_texture(), nullptr);
    p.set_texture(&a);
    // Setting the same texture twice still holds only one lock.
    p.set_texture(&a);
    EXPECT_EQ(a.db_locked_count, 1);
    {
        VemoExtraTexturePass copy(p);
        EXPECT_EQ(a.db_locked_count, 2);
        const VemoExtraTexturePass& same = copy;
        // Self assignment keeps the count at 2.
        copy = same;
        EXPECT_EQ(a.db_locked_count, 2);
        copy.set_texture(&b);
        // p now takes b: a loses its last two locks and b gains them.
        p = copy;
        EXPECT_EQ(a.db_locked_count, 0);
        EXPECT_EQ(b.db_locked_count, 2);
        VemoExtraTexturePassSet set;
        // The three elements add three locks to b's two, giving 5. The braced list's temporaries
        // release theirs when they are destroyed.
        set.passes = {p, p, p};
        EXPECT_EQ(b.db_locked_count, 5);
        VemoExtraTexturePassSet other = set;
        EXPECT_EQ(b.db_locked_count, 8);
    }
    // When copy, set and other are destroyed, 1 + 3 + 3 locks are released, leaving p's single
    // lock.
    EXPECT_EQ(b.db_locked_count, 1);
    p.set_texture(nullptr);
    EXPECT_EQ(b.db_locked_count, 0);
}

// A shape deleted with a slave attached takes the slave with it.
TEST(Vemo3DShape, DestructionDeletesSlaves) {
    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    int deaths = 0;
    Vemo3DMaterial m;
    {
        Vemo3DShape s;
        fill(s);
        s.set_material(&m);
        // The slave is owned by the shape, so nothing here deletes it directly.
        new CountingSlave(&engine, &s, &deaths);
    }
    EXPECT_EQ(deaths, 1);
    // Destroying the shape also releases its polygons' material locks.
    EXPECT_EQ(m.db_locked_count, 0);
}
