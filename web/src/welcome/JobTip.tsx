// The job page's tip: at most one at a time, chosen from what the page
// shows, retiring itself once the person has done what it says.

import { useEffect, useState } from "react";
import { PageTips, type PageFacts } from "./pageTips";
import { TipAside, useTips } from "./tips";
import { tipsWords } from "./words";
import { useVoice } from "../voice";

export function JobTip({ facts }: { facts: PageFacts | null }) {
  const tips = useTips();
  const { provider } = useVoice();
  const [page] = useState(() => new PageTips());
  const tip = facts === null ? null : page.choose(facts, tips);
  useEffect(() => {
    if (facts !== null) page.settle(facts, tips);
  });
  if (tip === null || facts === null) return null;
  return (
    <TipAside key={tip} tip={tip}>
      {tipsWords(tip, provider, facts.waiting)}
    </TipAside>
  );
}
