#!/usr/bin/env python3
"""Copies the brand logos the catalogue uses out of the simple-icons npm package.

Usage:
    cd /tmp && npm pack simple-icons@16.37.0 && tar xzf simple-icons-16.37.0.tgz
    scripts/extract_brand_icons.py /tmp/package

Writes src/widgets/brand_icons/<key>.svg for every catalogue key that has a logo
in the package, the resource file src/widgets/brand_icons/brand_icons.qrc and
the notice src/widgets/brand_icons/NOTICE.md (package version, licence, the
title, slug, colour and any per-icon licence of each copied logo). A key
missing here is drawn as initials on the catalogue colours.
"""

import json
import pathlib
import sys

PACKAGE_VERSION = "16.37.0"

# Catalogue key -> simple-icons slug. Keys whose brand the package does not
# ship (it removed several at the owners' request) are left out on purpose, and
# so is douban, whose logo the package lists under a licence of its own.
SLUGS = {
    "google": "google", "github": "github", "apple": "apple", "claude": "claude",
    "perplexity": "perplexity", "telegram": "telegram", "discord": "discord",
    "steam": "steam", "twitter": "x", "meta": "meta", "instagram": "instagram",
    "whatsapp": "whatsapp", "tiktok": "tiktok", "netflix": "netflix",
    "spotify": "spotify", "twitch": "twitch", "reddit": "reddit",
    "cloudflare": "cloudflare", "binance": "binance", "okx": "okx",
    "coinbase": "coinbase", "stripe": "stripe", "paypal": "paypal", "wise": "wise",
    "notion": "notion", "zoom": "zoom", "dropbox": "dropbox",
    "1password": "1password", "proton": "proton", "epicgames": "epicgames",
    "playstation": "playstation", "ubisoft": "ubisoft", "ea": "ea",
    "battlenet": "battledotnet",
    "docker": "docker", "gitlab": "gitlab", "gitee": "gitee",
    "bitbucket": "atlassian", "cursor": "cursor", "huggingface": "huggingface",
    "vercel": "vercel", "supabase": "supabase", "firebase": "firebase",
    "netlify": "netlify", "digitalocean": "digitalocean", "vultr": "vultr",
    "synology": "synology", "proxmox": "proxmox", "tailscale": "tailscale",
    "homeassistant": "homeassistant", "kubernetes": "kubernetes",
    "grafana": "grafana", "nginx": "nginx", "npm": "npm", "figma": "figma",
    "linear": "linear", "jetbrains": "jetbrains", "juejin": "juejin",
    "obsidian": "obsidian",
    "aliyun": "alibabacloud", "tencent": "qq", "huawei": "huawei",
    "wechat": "wechat", "alipay": "alipay", "deepseek": "deepseek",
    "bilibili": "bilibili", "xiaohongshu": "xiaohongshu", "douyin": "bytedance",
    "kuaishou": "kuaishou", "baidu": "baidu", "taobao": "taobao",
    "meituan": "meituan", "zhihu": "zhihu", "weibo": "sinaweibo",
    "xiaomi": "xiaomi", "12306": "chinarailway",
}


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    package = pathlib.Path(sys.argv[1])
    meta = json.loads((package / "package.json").read_text())
    if meta["version"] != PACKAGE_VERSION:
        print(f"expected simple-icons {PACKAGE_VERSION}, found {meta['version']}", file=sys.stderr)
        return 1
    data = {icon["slug"]: icon for icon in json.loads((package / "data/simple-icons.json").read_text())}
    out = pathlib.Path(__file__).resolve().parent.parent / "src/widgets/brand_icons"
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.svg"):
        old.unlink()

    rows = []
    for key, slug in sorted(SLUGS.items()):
        svg = package / "icons" / f"{slug}.svg"
        if not svg.exists() or slug not in data:
            print(f"missing: {key} ({slug})", file=sys.stderr)
            return 1
        (out / f"{key}.svg").write_text(svg.read_text())
        icon = data[slug]
        licence = icon.get("license", {}).get("type", "package licence (CC0-1.0)")
        rows.append(f"| {key} | {icon['title']} | {slug} | #{icon['hex']} | {licence} |")

    qrc = ['<!DOCTYPE RCC><RCC version="1.0">', '<qresource prefix="/brand_icons">']
    qrc += [f"  <file>{key}.svg</file>" for key in sorted(SLUGS)]
    qrc += ["</qresource>", "</RCC>", ""]
    (out / "brand_icons.qrc").write_text("\n".join(qrc))

    notice = [
        "# Brand logos",
        "",
        f"The SVG files in this folder are copied unchanged from the npm package simple-icons {PACKAGE_VERSION}",
        "by scripts/extract_brand_icons.py. The package is released under CC0 1.0 Universal",
        "(its LICENSE.md); icons with a licence of their own list it below. The logos are",
        "trademarks of their owners and are shown only to identify the account a record belongs to.",
        "",
        "| key | title | slug | colour | licence |",
        "| --- | --- | --- | --- | --- |",
        *rows,
        "",
    ]
    (out / "NOTICE.md").write_text("\n".join(notice))
    print(f"copied {len(rows)} logos")
    return 0


if __name__ == "__main__":
    sys.exit(main())
