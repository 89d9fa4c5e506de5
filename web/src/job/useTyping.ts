// Whether the focused element takes text, read at every focus change.

import { useEffect, useState } from "react";
import { takesText } from "./rows";

export function useTyping(): boolean {
  const [typing, setTyping] = useState(false);
  useEffect(() => {
    const read = () => setTyping(takesText(document.activeElement));
    document.addEventListener("focusin", read);
    document.addEventListener("focusout", read);
    return () => {
      document.removeEventListener("focusin", read);
      document.removeEventListener("focusout", read);
    };
  }, []);
  return typing;
}
