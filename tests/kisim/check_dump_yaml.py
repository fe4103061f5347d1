#!/usr/bin/env python3
"""Reads a state dump back with a YAML parser and checks its structure and
the values of the small card of the dump tests (tests/kisim/dump_card.h).

usage: check_dump_yaml.py <dump_sample program>
"""
import os
import subprocess
import sys
import tempfile

import yaml

FILL = 0x0101010101010101


def load(path):
    # Every scalar as text: the dumps write hexadecimal without a prefix.
    with open(path) as f:
        return yaml.load(f, Loader=yaml.BaseLoader)


def hexword(text):
    assert len(text) == 16, text
    return int(text, 16)


def check_main(doc):
    assert isinstance(doc, list) and len(doc) == 1
    test = doc[0]
    assert list(test) == ["FT_NAME", "FT_MODE", "NODE_RUN_MODE", "CORE_RUN_MODE", "SCENARIO"]
    assert test["FT_NAME"] == "FT00000_U000"
    node = test["SCENARIO"]["L_NODE0"]
    assert list(node) == ["DMAATB_FILE", "NODE_SVR", "L_CORE0", "P_TQMEM"]
    assert node["DMAATB_FILE"] == ["run1_dmaatb.yaml"]

    regs = node["NODE_SVR"]["INIT"]
    names = (["STM", "SYNC", "TPHBP"] + ["TPHT%02d" % i for i in range(16)] + ["PCIRCVSYC"]
             + ["P_DMA_CTL", "P_DMA_DSCR_005", "P_DMA_DSCR_127"]
             + ["CR%04d" % i for i in range(1024)])
    assert list(regs) == names
    assert [hexword(w) for w in regs["P_DMA_CTL"]] == [2, 0]
    assert [hexword(w) for w in regs["P_DMA_DSCR_005"]] == [1, 0, 0, 4]
    assert hexword(regs["CR1023"]) == 0xCFFF and hexword(regs["TPHT15"]) == 0x44

    core = node["L_CORE0"]
    assert core["ATB_FILE"] == ["run1_atb.yaml"]
    regs = core["CORE_SVR"]["INIT"]
    names = (["USRCC"] + ["PMC%02d" % i for i in range(21)]
             + ["PSW", "EXS", "IC", "ICE", "VIXR", "VL", "SAR", "PMMR"]
             + ["PMCR%d" % i for i in range(4)] + ["SR%02d" % i for i in range(64)]
             + ["VM%02d_%03d" % (m, i) for m in range(16) for i in range(256)]
             + ["VR%02d_%03d" % (v, i) for v in range(64) for i in range(256)]
             + ["CRD%02d" % i for i in range(4)] + ["JIDR", "DIDR"])
    assert list(regs) == names
    values = {k: hexword(v) for k, v in regs.items()}
    assert values["SR63"] == 2**64 - 1 and values["IC"] == 0x1000
    assert all(values["VM00_%03d" % i] == 1 for i in range(256))
    assert sum(values["VM%02d_%03d" % (m, i)] for m in range(1, 16) for i in range(256)) == 2
    assert values["VR63_255"] == 0xB and values["CRD00"] == 0x8000000000000001

    # Memory: every item well formed; the words other than the fill are
    # exactly those the card was given below its memory limit.
    memory = {}
    for item in node["P_TQMEM"]["INIT"]:
        assert list(item) == ["addr", "byte", "endian", "data", "size"]
        assert item["byte"] == "8" and item["endian"] == "big"
        addr = hexword(item["addr"])
        assert addr % 32 == 0 and hexword(item["size"]) == 32 * len(item["data"])
        for n, line in enumerate(item["data"]):
            words = line.split("_")
            assert len(words) == 5 and words[4] == "", line
            for k, w in enumerate(words[:4]):
                a = addr + 32 * n + 8 * k
                assert memory.setdefault(a, hexword(w)) == hexword(w), hex(a)
    written = {0x10000: 0x1111111111111111, 0x10008: 0x2222222222222222,
               0x10010: 0x3333333333333333, 0x10018: 0x4444444444444444,
               0x10020: 0x01010101010101AB, 0x10098: 0x98, 0x10FE0: 0xFE0,
               0x11000: 0x11000, 0x20FFF8: 0x20FFF8, 0x210000: 0x210000,
               0x7FFFFE0: 0x7FFFFE0}
    assert {a: w for a, w in memory.items() if w != FILL} == written


def check_tables(atb, dmaatb, pciatb):
    assert list(atb) == ["00", "01", "02", "03", "04", "1f"]
    assert atb["00"]["DATA"] == "0000000000000001"
    assert list(atb["00"]["PSPT"]) == ["00", "01", "02", "03", "04"]
    assert list(dmaatb) == ["00", "1f"]
    assert list(dmaatb["00"]["PSPT"]) == ["00", "01", "02", "03", "04", "05", "ff"]
    assert dmaatb["1f"]["PSPT"] == ""
    assert pciatb["page_size"] == "1"
    rows = {k: hexword(v) for k, v in pciatb.items() if k != "page_size"}
    assert list(rows) == ["%03x" % i for i in range(4096)]
    assert {k: v for k, v in rows.items() if v} == {"000": 1, "7ff": 0x7FF, "800": 0x800,
                                                     "fff": 0xFFF}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "run1")
        out = subprocess.run([sys.argv[1], prefix], check=True, capture_output=True, text=True)
        assert out.stdout == "run1\n", out.stdout
        check_main(load(prefix + ".yaml"))
        check_tables(load(prefix + "_atb.yaml"), load(prefix + "_dmaatb.yaml"),
                     load(prefix + "_pciatb.yaml"))
    print("dump structure OK")


if __name__ == "__main__":
    main()
