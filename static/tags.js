// Tags as the form shows and reads them: separated by commas; a tag that holds a comma or starts
// with a double quote stands in double quotes, a quote inside doubled ("a, b", "say ""hi""").

export function formatTags(tags) {
  return tags.map((tag) => (/[,"]/.test(tag) || tag !== tag.trim() ? `"${tag.replaceAll('"', '""')}"` : tag)).join(', ');
}

// ' home, "a, b" ,home,,' -> ['home', 'a, b']: trimmed (outside quotes), without empties or repeats.
export function parseTags(text) {
  const tags = [];
  let i = 0;
  while (i < text.length) {
    while (i < text.length && /\s/.test(text[i])) i++;
    let tag = '';
    if (text[i] === '"') {
      i++;
      for (; i < text.length; i++) {
        if (text[i] === '"') {
          if (text[i + 1] === '"') {
            tag += '"';
            i++;
          } else {
            i++;
            break;
          }
        } else {
          tag += text[i];
        }
      }
      // Anything between the closing quote and the next comma belongs to the tag too.
      const comma = text.indexOf(',', i);
      const end = comma === -1 ? text.length : comma;
      tag += text.slice(i, end).trimEnd();
      i = end + 1;
    } else {
      const comma = text.indexOf(',', i);
      const end = comma === -1 ? text.length : comma;
      tag = text.slice(i, end).trim();
      i = end + 1;
    }
    if (tag && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}
